/*
 * Reads the game's service settings from the environment, with the compiled defaults behind them.
 * Each public function pairs one variable with its default and passes both to a text or a number
 * helper; ServiceLimits gathers two numbers into one HttpLimits. Nothing is stored here, so each
 * call asks the platform layer again.
 */
#include "game/game_settings.h"

#include "platform/settings.h"

namespace {

// Keys and hosts are texts: any value is taken and none is ever told.
EngineString SettingText(const char* variable, const char* fallback) {
  // A null answer selects the fallback.
  const char* value = platform::TextSetting(variable);
  return EngineString(value ? value : fallback);
}

// Both bounds are allowed values: ServicePort takes 1 and 65535.
int32_t SettingNumber(const char* variable, int32_t fallback, int32_t lowest, int32_t highest) {
  return int32_t(platform::NumberSetting(variable, fallback, lowest, highest));
}

}  // namespace

using namespace game_settings;

EngineString ListHost() { return SettingText(kListHostVariable, kDefaultListHost); }
EngineString ResubmitHost() { return SettingText(kResubmitHostVariable, kDefaultResubmitHost); }
int32_t ServicePort() { return SettingNumber(kPortVariable, kDefaultPort, 1, 65535); }
int32_t ConnectTimeoutMs() {
  return SettingNumber(kConnectTimeoutVariable, kDefaultConnectTimeoutMs, 1, INT32_MAX);
}
HttpLimits ServiceLimits() {
  HttpLimits limits;
  limits.deadlineMs = SettingNumber(kServiceDeadlineVariable, kDefaultServiceDeadlineMs, 1, INT32_MAX);
  // The default is a 64-bit constant; its 1 << 20 = 1048576 bytes fit the 32-bit parameter.
  limits.maxBodyBytes = SettingNumber(kServiceMaxBytesVariable, int32_t(kDefaultServiceMaxBytes), 1, INT32_MAX);
  return limits;
}
int32_t ListMaxRecords() { return SettingNumber(kListMaxRecordsVariable, kDefaultListMaxRecords, 1, INT32_MAX); }
EngineString LocalKey() { return SettingText(kLocalKeyVariable, kDefaultLocalKey); }
EngineString ServerKey() { return SettingText(kServerKeyVariable, kDefaultServerKey); }
EngineString StartupKey() { return SettingText(kStartupKeyVariable, kDefaultStartupKey); }
