// One object of a type for the whole program, made on first use. Release
// deletes it early (the application's cleanup does so for objects that hold
// device resources); whatever is still alive at exit is deleted then.
#pragma once

template <class T>
class singleton
{
public:
    static T* Instance()
    {
        if (!s_pInstance)
        {
            s_pInstance = new T;
            // Made after the first object's construction finished, so it is
            // destroyed before anything that object created on first use.
            static CAtExit s_AtExit;
            (void)s_AtExit;
        }
        return s_pInstance;
    }

    static bool Exists() { return s_pInstance != nullptr; }

    // The pointer is cleared before the delete, so that code run by the
    // destructor finds no half-destroyed object through Instance.
    static void Release()
    {
        T* p = s_pInstance;
        s_pInstance = nullptr;
        delete p;
    }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    struct CAtExit
    {
        ~CAtExit() { Release(); }
    };

    static T* s_pInstance;
};

template <class T>
T* singleton<T>::s_pInstance = nullptr;
