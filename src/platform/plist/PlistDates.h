#pragma once

#include <plist/plist.h>

#include "platform/plist/PlistHandle.h"
#include "platform/plist/PropertyList.h"

namespace osmi::platform {

// libplist 2.2.0 hands dates out and in as 32-bit seconds since 2001, which
// covers only about 1933 to 2069. Dates outside that range go through the
// library's XML date text instead, which has whole seconds and no such limit.
PlistDate readDateNode(plist_t node);
PlistHandle makeDateNode(const PlistDate& date);

}  // namespace osmi::platform
