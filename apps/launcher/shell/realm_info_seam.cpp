/*
 * Answers any status document with a default RealmInfo, reading nothing.
 */
#include "shell/realm_preflight.h"

RealmInfo readRealmInfo(const JsonValue &) { return {}; }
