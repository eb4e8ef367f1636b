// The report mail and its sending through libcurl. Compiled without the
// shared precompiled header: in the Winelib build libcurl's header needs
// windows.h without winsock (Wine's winsock clashes with the C library's
// sockets that the Linux libcurl is built on).
#define WIN32_LEAN_AND_MEAN
#include "D3DApplication/CrashReport.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "D3DApplication/Curl.h"
#include "D3DApplication/Deployment.h"
#include "Utils/Win32File.h"

namespace
{
// Base64 text is cut into lines of this many characters, under the 76 that MIME allows; 100 bytes
// give 136 characters, so lines of 72 and 64.
const size_t Base64LineLength = 72;
const char* const Boundary = "==cd42448edf10bca4640bc7d6365e1961==";
// A silent mail exchanger must not keep the report process alive.
const long ConnectTimeoutSeconds = 30;
// Caps the whole transfer, upload included, on top of the connect limit.
const long TotalTimeoutSeconds = 120;

// Guards the URL between SetCrashReportMailUrl and the copy that Send takes.
std::mutex s_MailUrlLock;
std::string& MailUrl()
{
    // A function-local static, built on first use.
    static std::string s_Url = TARNHOLM_MAIL_URL;
    return s_Url;
}
}  // namespace

void SetCrashReportMailUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(s_MailUrlLock);
    MailUrl() = url;
}

std::string Base64Encode(const unsigned char* pData, size_t length)
{
    static const char s_Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four characters for each started group of three bytes: 5 bytes reserve 8.
    text.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        const unsigned int group = (pData[i] << 16) | (pData[i + 1] << 8) | pData[i + 2];
        text += s_Alphabet[(group >> 18) & 63];
        text += s_Alphabet[(group >> 12) & 63];
        text += s_Alphabet[(group >> 6) & 63];
        text += s_Alphabet[group & 63];
    }
    const size_t rest = length - i;
    if (rest > 0)
    {
        // With one or two bytes left, the missing bits read as zero and '=' pads to four
        // characters, so "M" gives "TQ==" and "Ma" gives "TWE=".
        const unsigned int group = (pData[i] << 16) | (rest == 2 ? pData[i + 1] << 8 : 0);
        text += s_Alphabet[(group >> 18) & 63];
        text += s_Alphabet[(group >> 12) & 63];
        text += rest == 2 ? s_Alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

CrashReportMail::~CrashReportMail()
{
    if (m_pCurl)
        curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
}

void CrashReportMail::SetTo(const std::string& address)
{
    // The address also serves as the only envelope recipient and as the envelope sender in Send.
    m_Lines.push_back("To: <" + address + ">\r\n");
    m_strTo = address;
}

void CrashReportMail::SetFrom(const std::string& address, const std::string& displayName)
{
    m_Lines.push_back("From: " + displayName + " <" + address + ">\r\n");
}

void CrashReportMail::SetSubject(const std::string& text)
{
    m_Lines.push_back("Subject: " + text + "\r\n");
}

void CrashReportMail::AddAttachment(const std::string& path, std::string displayName)
{
    std::string contents;
    // A failed read leaves the mail without this part; the rest still goes.
    if (!CWin32File::ReadAll(path.c_str(), &contents, MaxAttachmentSize))
        return;
    // Without a name the last path component is shown, so C:\Temp\minidump.dmp appears as
    // minidump.dmp.
    if (displayName.empty())
    {
        const size_t slash = path.find_last_of('\\');
        displayName = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    CrashReportAttachment attachment;
    attachment.name = displayName;
    const std::string text = Base64Encode(reinterpret_cast<const unsigned char*>(contents.data()), contents.size());
    for (size_t at = 0; at < text.size(); at += Base64LineLength)
        attachment.lines.push_back(text.substr(at, Base64LineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

// Appends the MIME body after the header lines. ReadCallback calls it once, before the first byte
// goes out, so every setter must come before Send.
void CrashReportMail::BuildLines()
{
    m_bBuilt = true;
    const size_t count = m_Attachments.size();
    // With a single attachment, its Content-Type and disposition lines join the mail's own headers
    // and its blank line ends them; with none, only the headers go out.
    const bool bMultipart = count >= 2;
    if (bMultipart)
    {
        m_Lines.push_back(std::string("Content-Type: multipart/mixed; boundary=\"") + Boundary + "\"\r\n");
        m_Lines.push_back("\r\n");
    }
    for (const CrashReportAttachment& attachment : m_Attachments)
    {
        if (bMultipart)
            m_Lines.push_back(std::string("--") + Boundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        // A blank line closes each part's data before the next boundary.
        m_Lines.push_back("\r\n\r\n");
    }
    if (bMultipart)
        m_Lines.push_back(std::string("--") + Boundary + "--\r\n");
}

size_t CrashReportMail::ReadCallback(char* pBuffer, size_t size, size_t count, void* pUser)
{
    CrashReportMail* pMail = static_cast<CrashReportMail*>(pUser);
    // Returning 0 tells libcurl the upload is over.
    if (!pMail || size == 0 || count == 0 || pMail->m_nNextLine >= static_cast<int>(pMail->m_Lines.size()))
        return 0;
    if (!pMail->m_bBuilt)
        pMail->BuildLines();
    // Never more than libcurl offers: a longer line goes on in the next call.
    // As many lines as fit go in one call (one send per line made a 2 MB
    // report crawl).
    const size_t room = (count > static_cast<size_t>(-1) / size) ? static_cast<size_t>(-1) : size * count;
    size_t filled = 0;
    while (filled < room && pMail->m_nNextLine < static_cast<int>(pMail->m_Lines.size()))
    {
        const std::string& line = pMail->m_Lines[pMail->m_nNextLine];
        // Takes the rest of the current line or what room is left; 10 bytes of room and a 74-byte
        // line give 10 bytes now and 64 over later calls.
        const size_t length = std::min(room - filled, line.size() - pMail->m_LineOffset);
        memcpy(pBuffer + filled, line.data() + pMail->m_LineOffset, length);
        filled += length;
        pMail->m_LineOffset += length;
        if (pMail->m_LineOffset >= line.size())
        {
            pMail->m_LineOffset = 0;
            ++pMail->m_nNextLine;
        }
    }
    return filled;
}

// Each call sets up a fresh handle and frees it, so the pointer is null again afterwards.
bool CrashReportMail::Send()
{
    if (!m_pCurl)
        m_pCurl = curl_easy_init();
    CURL* pCurl = static_cast<CURL*>(m_pCurl);
    if (!pCurl)
        return false;
    std::string url;
    {
        std::lock_guard<std::mutex> lock(s_MailUrlLock);
        url = MailUrl();
    }
    // The list must outlive the transfer, so it is freed only after curl_easy_perform and the
    // cleanup.
    curl_slist* pRecipients = curl_slist_append(nullptr, m_strTo.c_str());
    curl_easy_setopt(pCurl, CURLOPT_URL, url.c_str());
    // The envelope sender is the support address itself.
    curl_easy_setopt(pCurl, CURLOPT_MAIL_FROM, m_strTo.c_str());
    curl_easy_setopt(pCurl, CURLOPT_MAIL_RCPT, pRecipients);
    curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, &CrashReportMail::ReadCallback);
    curl_easy_setopt(pCurl, CURLOPT_READDATA, this);
    curl_easy_setopt(pCurl, CURLOPT_UPLOAD, 1L);
    // Verbose output stays on, so libcurl writes the SMTP dialogue to its standard error stream.
    curl_easy_setopt(pCurl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, TotalTimeoutSeconds);
    const CURLcode result = curl_easy_perform(pCurl);
    curl_easy_cleanup(pCurl);
    m_pCurl = nullptr;
    curl_slist_free_all(pRecipients);
    // Any libcurl error, timeouts included, reads as not sent, which makes ShowCrashReportDialog
    // put the stored date back.
    return result == CURLE_OK;
}
