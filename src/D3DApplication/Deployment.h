// Where this build's reports and statistics go. The hosts lie under the
// reserved ".example" domain, which never resolves: no build sends a user's
// log, dump or identifier to a server nobody controls. Tests point the
// senders at their own listeners through the seams beside the senders.
#pragma once

// The maker's support mailbox: recipient and envelope sender of crash reports.
#define TARNHOLM_SUPPORT_MAIL "support@velmora.com"

// The mail exchanger that takes crash reports (plain SMTP).
#define TARNHOLM_MAIL_URL "smtp://mail.velmora.example:25"
// The From line of a crash report.
#define TARNHOLM_REPORT_SENDER "crashreport@velmora.example"
#define TARNHOLM_REPORT_SENDER_NAME "Tarnholm Crash Report"

// The statistics collection host, reached on 443 with TLS.
#define TARNHOLM_COLLECTION_HOST "collect.velmora.example"
#define TARNHOLM_COLLECTION_PORT 443
#define TARNHOLM_COLLECTION_SECURE true
// The statistics property's measurement identifier and the web origin sent with each hit.
#define TARNHOLM_MEASUREMENT_ID "G-T4RNH0LM3D"
#define TARNHOLM_WEB_ORIGIN "https://www.velmora.example"
