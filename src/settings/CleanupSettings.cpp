/*
 * Describes the "cleanupsettings" section to the record machinery: its key, nil-when-missing
 * handling, integer number kind, and four key names.
 */
#include "settings/CleanupSettings.h"

namespace osmi {

const SettingsLayout& CleanupSettings::sectionLayout() {
  using F = SettingsField;
  // Built once on first call. Key names and fields pair up by index, so reordering one list alone
  // mismatches them.
  static const SettingsLayout layout{
      "cleanupsettings",
      SettingsEntry::kNilWhenMissing,
      SettingsNumbers::kIntegerValue,
      {"daystodeletedata", "daystodeletedatapost", "logfilemaxsizeinmb", "rssdbmaxsizeinmb"},
      {F::integer(kDaysToDeleteData), F::integer(kDaysToDeleteDatpostError),
       F::integer(kLogFileSizeLimitMB), F::integer(kRssDBFileSizeLimitMB)},
  };
  return layout;
}

CleanupSettings::CleanupSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
