/*
 * Routes the program's message boxes through SetMessageBoxHandler. While an answerer is current,
 * each box is recorded and gets its answer; otherwise the handler fails the running test and
 * returns IDCANCEL.
 */
#include "TestSupport/MessageBoxAnswerer.h"

#include "TestSupport/GTest.h"
#include "Utils/MessageBox.h"

namespace
{
CMessageBoxAnswerer* s_pAnswerer = nullptr;

int FailUnexpectedBox(HWND, const char* text, const char* caption, UINT)
{
    ADD_FAILURE() << "A message box was shown outside a CMessageBoxAnswerer: [" << (caption ? caption : "")
                  << "] " << (text ? text : "");
    return IDCANCEL;
}
}  // namespace

CMessageBoxAnswerer::CMessageBoxAnswerer(int answer) : m_nAnswer(answer)
{
    // Only one answerer is current at a time: a newer one replaces the older, and destroying
    // either clears it.
    s_pAnswerer = this;
    SetMessageBoxHandler(Answer);
}

CMessageBoxAnswerer::~CMessageBoxAnswerer()
{
    s_pAnswerer = nullptr;
    SetMessageBoxHandler(FailUnexpectedBox);
}

int CMessageBoxAnswerer::Answer(HWND hOwner, const char* text, const char* caption, UINT type)
{
    if (!s_pAnswerer)
        return FailUnexpectedBox(hOwner, text, caption, type);
    s_pAnswerer->m_Boxes.push_back({hOwner, text ? text : "", caption ? caption : "", type});
    return s_pAnswerer->m_nAnswer;
}

void CMessageBoxAnswerer::InstallUnexpectedBoxHandler()
{
    SetMessageBoxHandler(FailUnexpectedBox);
}
