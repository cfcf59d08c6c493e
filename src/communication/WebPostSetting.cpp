/*
 * Describes one web post's section to the generic SettingsRecord machinery through a fixed layout.
 * When writing, it also copies the parameter names to the top level. It builds the post's query
 * text from those names and the identities in the shared settings store. The keys and the fields
 * of the layout are listed in the order of the Field enum, and each field names its own enum
 * value.
 */
#include "communication/WebPostSetting.h"

#include <memory>

#include "platform/text/Describe.h"
#include "settings/ControllerInfoSettings.h"
#include "settings/GlobalPreferences.h"
#include "settings/MachineInfoSettings.h"

namespace osmi {

const SettingsLayout& WebPostSetting::sectionLayout() {
  using F = SettingsField;
  // Built once, on first use, and shared by every record. Absent sections give no record, and
  // numbers are read as long values.
  static const SettingsLayout layout{
      "",  // the entry's name in the table is its key
      SettingsEntry::kNilWhenMissing,
      SettingsNumbers::kLongValue,
      {"primarysite", "secondarysite", "disasterrecovery", "compression", "encryption",
       "encryptxmlroottag", "getdata", "memberid", "siteid", "regid", "agenttype", "other"},
      {F::protectedText(kPrimarySite), F::protectedText(kSecondarySite),
       F::protectedText(kDisasterRecovery), F::flag(kCompression), F::flag(kEncryption),
       F::flag(kEncryptXMLRootTag), F::dictionary(kGetData), F::textIn(kGetData, kMemberID),
       F::textIn(kGetData, kSiteID), F::textIn(kGetData, kRegID), F::textIn(kGetData, kAgentType),
       F::textIn(kGetData, kOther)},
  };
  return layout;
}

WebPostSetting::WebPostSetting() : SettingsRecord(sectionLayout()) {}

platform::PlistDictionary WebPostSetting::dictionary() {
  // The base dictionary comes first; the top-level copies then replace any key of the same name.
  platform::PlistDictionary section = SettingsRecord::dictionary();
  // Written at the top level although a load reads them from "getdata"
  // only, so these copies never come back.
  for (std::size_t field : {kMemberID, kSiteID, kRegID, kAgentType, kOther}) {
    // Only names that are set are copied; absent ones add no key.
    if (std::optional<std::string> name = text(field)) {
      section.insert_or_assign(keyName(field), std::move(*name));
    }
  }
  return section;
}

std::string WebPostSetting::GETDataURLSubString() const {
  GlobalPreferences* store = GlobalPreferences::getSharedInstance();
  const std::shared_ptr<ControllerInfoSettings> controller = store->controllerInfo();
  const std::shared_ptr<MachineInfoSettings> machine = store->machineInfo();

  std::string query;
  auto append = [&query](const std::string& pair) {
    // The first pair gets "?" and each later one "&". With memberID "memberid", siteID "siteid",
    // controller values 1001 and 2002, nothing else set and encryption on, the result is
    // "?memberid=1001&siteid=2002&ec=256".
    query += query.empty() ? "?" : "&";
    query += pair;
  };
  auto isSet = [](const std::optional<std::string>& name) { return name && !name->empty(); };

  if (const auto name = memberID(); isSet(name)) {
    // Without a controller section, the value is 0.
    append(*name + "=" + std::to_string(controller ? controller->memberId() : 0));
  }
  if (const auto name = siteID(); isSet(name)) {
    append(*name + "=" + std::to_string(controller ? controller->siteId() : 0));
  }
  if (const auto name = regID(); isSet(name)) {
    // Without a machine section, the registration id is written as 0.
    append(*name + "=" + std::to_string(machine ? machine->dcRegId() : 0));
  }
  if (const auto name = agentType(); isSet(name)) {
    append(*name + "=" + platform::describe(machine ? machine->agentType() : std::nullopt));
  }
  if (encryption()) {
    append("ec=256");
  }
  // other goes in as a whole piece: "a=b" becomes "&a=b" after earlier pairs, or "?a=b" when it is
  // the first.
  if (const auto text = other(); isSet(text)) {
    append(*text);
  }
  return query;
}

}  // namespace osmi
