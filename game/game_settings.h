// The game's service settings: compiled defaults, each replaced by its environment variable
// when that is set and not empty (platform/settings.h: a number outside its range is told
// and gives the default). Keys and hosts are never written to any log.
#pragma once
#include <cstdint>

#include "../net/http_download.h"
#include "../runtime/engine_string.h"

namespace game_settings {

// Empty hosts keep the game offline: the local table and the fallback global table.
constexpr const char* kDefaultListHost = "";
constexpr const char* kDefaultResubmitHost = "";
constexpr int32_t kDefaultPort = 80;
constexpr int32_t kDefaultConnectTimeoutMs = 1000;
// Tighter than the engine's own bounds: the list is a few kilobytes, and the game waits on
// every request.
constexpr int32_t kDefaultServiceDeadlineMs = 5000;
constexpr int64_t kDefaultServiceMaxBytes = 1 << 20;
constexpr int32_t kDefaultListMaxRecords = 10000;
// The shipped mellowfin.ini is enciphered with this one (9 lower-case letters and digits).
constexpr const char* kDefaultLocalKey = "k4vtr9mzq";
// 5 lower-case letters.
constexpr const char* kDefaultServerKey = "plumb";
// 8 characters: lower-case letters and one digit.
constexpr const char* kDefaultStartupKey = "marsh7ox";

constexpr const char* kListHostVariable = "QUARNELIX_LIST_HOST";
constexpr const char* kResubmitHostVariable = "QUARNELIX_RESUBMIT_HOST";
constexpr const char* kPortVariable = "QUARNELIX_PORT";
constexpr const char* kConnectTimeoutVariable = "QUARNELIX_CONNECT_TIMEOUT_MS";
constexpr const char* kServiceDeadlineVariable = "QUARNELIX_SERVICE_DEADLINE_MS";
constexpr const char* kServiceMaxBytesVariable = "QUARNELIX_SERVICE_MAX_BYTES";
constexpr const char* kListMaxRecordsVariable = "QUARNELIX_LIST_MAX_RECORDS";
constexpr const char* kLocalKeyVariable = "QUARNELIX_LOCAL_KEY";
constexpr const char* kServerKeyVariable = "QUARNELIX_SERVER_KEY";
constexpr const char* kStartupKeyVariable = "QUARNELIX_STARTUP_KEY";

}  // namespace game_settings

EngineString ListHost();
EngineString ResubmitHost();
// 1 to 65535.
int32_t ServicePort();
// 1 to 2^31 - 1 ms.
int32_t ConnectTimeoutMs();
// Each request to the score service: its deadline and the most body it takes (each 1 to
// 2^31 - 1).
HttpLimits ServiceLimits();
// The most records a downloaded list may hold (1 to 2^31 - 1); a longer list counts as
// damaged.
int32_t ListMaxRecords();
EngineString LocalKey();
EngineString ServerKey();
EngineString StartupKey();
