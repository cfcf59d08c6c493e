// Section key and entry behaviour of the script, data-post, clean-up,
// disaster-recovery, job and XMPP records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/PropertyList.h"
#include "settings/CleanupSettings.h"
#include "settings/DataPostSettings.h"
#include "settings/DateToDisasterRecoverySettings.h"
#include "settings/JobSettings.h"
#include "settings/ScriptEngineSettings.h"
#include "settings/ScriptSettingsCommunicator.h"
#include "settings/XmppRegURLSettings.h"
#include "settings/XmppRegisterInfo.h"
#include "support/SettingsFixture.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;

template <class Record>
std::unique_ptr<SettingsRecord> make() {
  return std::make_unique<Record>();
}

TEST(EntryBehaviourTest, SectionKeysAndEntryBehaviours) {
  testing::ScopedSettingsPassword password;
  struct Case {
    const char* dictKey;
    SettingsEntry entry;
    std::function<std::unique_ptr<SettingsRecord>()> make;
  } cases[] = {
      {"scriptsettingscommunicator", SettingsEntry::kInPlace, make<ScriptSettingsCommunicator>},
      {"scriptsettings", SettingsEntry::kInPlace, make<ScriptEngineSettings>},
      {"datapostsettings", SettingsEntry::kNilWhenMissing, make<DataPostSettings>},
      {"cleanupsettings", SettingsEntry::kNilWhenMissing, make<CleanupSettings>},
      {"datatodisasterrecovery", SettingsEntry::kInPlace, make<DateToDisasterRecoverySettings>},
      {"job", SettingsEntry::kFresh, make<JobSettings>},
      {"xmppreginfo", SettingsEntry::kInPlace, make<XmppRegisterInfo>},
      {"xmppregurl", SettingsEntry::kInPlace, make<XmppRegURLSettings>},
  };
  const PlistValue emptySection{PlistDictionary{}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictKey);
    std::unique_ptr<SettingsRecord> record = c.make();
    EXPECT_EQ(record->dictKey(), c.dictKey);

    // Only a nil-when-missing record leaves the store without a section.
    EXPECT_EQ(record->initWithDictionary(nullptr), c.entry != SettingsEntry::kNilWhenMissing);

    // A load that re-runs init restores the section key; an in-place load
    // keeps what the setter put there.
    record->setDictKey("changed");
    EXPECT_TRUE(record->initWithDictionary(&emptySection));
    EXPECT_EQ(record->dictKey(), c.entry == SettingsEntry::kInPlace ? "changed" : c.dictKey);
  }
}

}  // namespace
}  // namespace osmi
