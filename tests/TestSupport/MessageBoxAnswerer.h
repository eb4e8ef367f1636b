// Answers the program's message boxes during a test. While an answerer lives,
// every box is recorded and answered with its button; outside one, a box
// fails the running test and is answered IDCANCEL, so that no test can ever
// wait on a box that nobody will click.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CMessageBoxAnswerer
{
public:
    struct TBox
    {
        HWND hOwner;
        std::string text;
        std::string caption;
        UINT type;
    };

    explicit CMessageBoxAnswerer(int answer = IDOK);
    ~CMessageBoxAnswerer();
    CMessageBoxAnswerer(const CMessageBoxAnswerer&) = delete;
    CMessageBoxAnswerer& operator=(const CMessageBoxAnswerer&) = delete;

    const std::vector<TBox>& GetBoxes() const { return m_Boxes; }

    // Installed by the test programs' main before any test runs.
    static void InstallUnexpectedBoxHandler();

private:
    static int Answer(HWND hOwner, const char* text, const char* caption, UINT type);

    int m_nAnswer;
    std::vector<TBox> m_Boxes;
};
