// The test mail exchanger and statistics collector that the runner starts
// beside a test program declared with LISTENER (MailAndHitListener.py): its
// ports, how it answers and what it recorded, in the working folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace TestListener
{
// The port from the environment (TARNHOLM_SMTP_PORT / TARNHOLM_HTTP_PORT); 0 when unset.
int GetSmtpPort();
int GetHttpPort();

// How the listener answers from its next connection on: SMTP "ok", "550",
// "hangup", "close", "garbage", "silent"; HTTP "204", "close", "garbage", "silent".
void SetSmtpMode(const std::string& mode);
void SetHttpMode(const std::string& mode);

// One recorded HTTP request.
struct THit
{
    std::string method;
    std::string path;
    std::vector<std::string> headers;
    std::string Header(const std::string& name) const;  // value of "Name: value", or empty
};
// Every request recorded so far.
std::vector<THit> ReadHits();
// Waits until at least `count` requests are recorded, at most timeoutMs.
std::vector<THit> WaitForHits(size_t count, DWORD timeoutMs);
// The same for the requests whose path holds `mark` (late requests of an
// earlier case are not counted).
std::vector<THit> WaitForHits(const std::string& mark, size_t count, DWORD timeoutMs);
// Forgets the recorded requests and mails.
void Clear();

// The mails delivered so far, in order (envelope lines, empty line, message).
std::vector<std::string> ReadMails();
std::vector<std::string> WaitForMails(size_t count, DWORD timeoutMs);

// A query's field value ("name=value" after "?" or "&"), or empty; *pFound
// tells a missing field from an empty one.
std::string QueryField(const std::string& path, const std::string& name, bool* pFound = nullptr);
}  // namespace TestListener
