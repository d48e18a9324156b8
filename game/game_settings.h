// The game's service settings: compiled defaults, each replaced by its environment variable
// when that is set and not empty. Keys and hosts are never written to any log.
#pragma once
#include <cstdint>

#include "runtime/engine_string.h"

namespace game_settings {

// Empty hosts keep the game offline: the local table and the fallback global table.
constexpr const char* kDefaultListHost = "";
constexpr const char* kDefaultResubmitHost = "";
constexpr int32_t kDefaultPort = 80;
constexpr int32_t kDefaultConnectTimeoutMs = 1000;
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
constexpr const char* kLocalKeyVariable = "QUARNELIX_LOCAL_KEY";
constexpr const char* kServerKeyVariable = "QUARNELIX_SERVER_KEY";
constexpr const char* kStartupKeyVariable = "QUARNELIX_STARTUP_KEY";

}  // namespace game_settings

EngineString ListHost();
EngineString ResubmitHost();
// 1 to 65535; anything else is the default.
int32_t ServicePort();
// Above 0; anything else is the default.
int32_t ConnectTimeoutMs();
EngineString LocalKey();
EngineString ServerKey();
EngineString StartupKey();
