/*
 * Keeps the current host pointer, unowned and never null, because null selects the static default.
 */
#include "script/script_host.h"

namespace script {

namespace {
ScriptHost g_defaultHost;
ScriptHost* g_pHost = &g_defaultHost;
} // namespace

void SetScriptHost(ScriptHost* host) { g_pHost = host != nullptr ? host : &g_defaultHost; }
ScriptHost& CurrentScriptHost() { return *g_pHost; }

} // namespace script
