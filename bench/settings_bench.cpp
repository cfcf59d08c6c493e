// Loading the settings file is on the path of every run of osmi_lmi: read,
// parse, and decrypt every protected value of the sections the tool reads.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/EncryptionAES.h"
#include "platform/plist/PlistWriter.h"
#include "platform/plist/PropertyList.h"
#include "settings/GlobalPreferences.h"

namespace {

using osmi::platform::PlistDictionary;
using osmi::platform::PlistValue;

// The same text both encrypts the protected values here and is exported as OSMI_SETTINGS_PASSWORD
// before each load, so the check after timing can see the registration site come back as
// plaintext.
constexpr const char* kPassword = "osmi-bench-password-0123456789ab";

// value() throws when encryption yields nothing, so a broken encryptor stops the run while the
// tree is built, before any timing.
std::string encrypted(const std::string& plain) {
  return osmi::EncryptionAES().encryptChilkat(plain, std::string(kPassword)).value();
}

// The tree written to the file has the five sections the tool reads. The four lmiinfo sites and
// the proxy user name and password are encrypted, so a full load pays for six decryptions.
PlistValue settingsRoot() {
  return PlistValue(PlistDictionary{
      {"controllerinfo", PlistDictionary{{"memberid", PlistValue::fromInteger(1001)},
                                         {"siteid", PlistValue::fromInteger(2002)},
                                         {"versionnumber", PlistValue::fromInteger(7)},
                                         {"minversion", PlistValue::fromInteger(3)}}},
      {"machineinfo", PlistDictionary{{"machinename", "bench-mac"},
                                      {"logonname", "admin"},
                                      {"dcregid", PlistValue::fromInteger(12345)},
                                      {"keepaliveintervalminutes", PlistValue::fromInteger(15)},
                                      {"agenttype", "2"},
                                      {"installdate", "01/02/2024"},
                                      {"sitename", "Site"},
                                      {"sitecode", "S1"},
                                      {"updatedon", "01/02/2024"},
                                      {"HDpasswdupdatedon", "01/02/2024"},
                                      {"membername", "Member"}}},
      {"macfolders", PlistDictionary{{"agentinstallpathabsolute", "/opt/local/share/osmira_mac"},
                                     {"configdirrelative", "config"},
                                     {"downloaddirrelative", "download"},
                                     {"executabledirrelative", "bin"},
                                     {"tempdirrelative", "temp"},
                                     {"datapostdirrelative", "datapost"},
                                     {"datadirrelative", "data"},
                                     {"libdirrelative", "lib"},
                                     {"logdirrelative", "log"}}},
      {"lmiinfo",
       PlistDictionary{
           {"permissionreqsite", encrypted("https://server.example.com/lmi/permission.aspx")},
           {"installationstatussite", encrypted("https://server.example.com/lmi/status.aspx")},
           {"registerationsite", encrypted("https://server.example.com/lmi/register.aspx")},
           {"uninstallsite", encrypted("https://server.example.com/lmi/uninstall.aspx")},
           {"getdata", PlistDictionary{{"memberid", "memberid"},
                                       {"siteid", "siteid"},
                                       {"registerid", "regid"},
                                       {"agenttype", "agenttype"}}}}},
      {"proxysettings", PlistDictionary{{"proxyip", "10.0.0.1"},
                                        {"proxyport", PlistValue::fromInteger(3128)},
                                        {"proxyusername", encrypted("proxy-user")},
                                        {"proxypassword", encrypted("proxy-password")}}},
  });
}

// A settings file for the run; removed at the end of the benchmark.
class SettingsFile {
 public:
  // binary picks the binary or the XML serialisation of the same tree; any failure throws, so a
  // benchmark never times a missing file.
  explicit SettingsFile(bool binary) {
    char name[] = "/tmp/osmi-settings-bench-XXXXXX";
    // mkstemp reserves a unique name by creating the file; the descriptor is closed at once
    // because the write goes by path, replacing that file.
    const int fd = ::mkstemp(name);
    if (fd < 0) {
      throw std::runtime_error("mkstemp failed");
    }
    ::close(fd);
    path_ = name;
    const PlistValue root = settingsRoot();
    const std::string bytes = binary ? osmi::platform::plistToBinary(root).value()
                                     : osmi::platform::plistToXml(root).value();
    if (!osmi::platform::writeFileAtomically(path_, bytes)) {
      throw std::runtime_error("cannot write the settings file");
    }
  }
  // Runs when the benchmark function returns, after the default settings path has already been
  // restored.
  ~SettingsFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Each iteration hands the same store to setStaticInstance, the step timed as the load, and then
// reads lmiInfo so the result is used.
void loadSettings(benchmark::State& state, bool binary) {
  ::setenv("OSMI_SETTINGS_PASSWORD", kPassword, 1);
  // The file must exist before useSettingsPlist points the settings store at it.
  SettingsFile file(binary);
  osmi::GlobalPreferences::useSettingsPlist(file.path());
  osmi::GlobalPreferences store;
  for (auto _ : state) {
    osmi::GlobalPreferences::setStaticInstance(&store);
    benchmark::DoNotOptimize(store.lmiInfo());
  }
  // Checked after timing: if the registration site is missing or did not decrypt to its plaintext,
  // the run is reported as an error instead of a time, since a load that failed could look faster.
  if (!store.lmiInfo() ||
      store.lmiInfo()->registerationSite() != "https://server.example.com/lmi/register.aspx") {
    state.SkipWithError("settings did not load");
  }
  // Restores the default path so that later benchmarks in the process do not read the removed
  // file.
  osmi::GlobalPreferences::useSettingsPlist(osmi::GlobalPreferences::kDefaultSettingsPath);
}

// Both use the same tree, so the two results differ only in how the file is parsed.
void BM_LoadSettingsXml(benchmark::State& state) { loadSettings(state, false); }
void BM_LoadSettingsBinary(benchmark::State& state) { loadSettings(state, true); }

// The first load as the tool does it: a new store and its records, then the
// load.
void BM_CreateAndLoadSettings(benchmark::State& state) {
  ::setenv("OSMI_SETTINGS_PASSWORD", kPassword, 1);
  // XML only, like BM_LoadSettingsXml, so the difference between them is the cost of building and
  // destroying a store on each iteration.
  SettingsFile file(false);
  osmi::GlobalPreferences::useSettingsPlist(file.path());
  for (auto _ : state) {
    osmi::GlobalPreferences store;
    osmi::GlobalPreferences::setStaticInstance(&store);
    // dcRegId is a plain integer, so the read adds little beyond the load itself.
    benchmark::DoNotOptimize(store.machineInfo()->dcRegId());
  }
  osmi::GlobalPreferences::useSettingsPlist(osmi::GlobalPreferences::kDefaultSettingsPath);
}

}  // namespace

// Registered outside the anonymous namespace; the macros only need the functions' names in scope.
BENCHMARK(BM_LoadSettingsXml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSettingsBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateAndLoadSettings)->Unit(benchmark::kMicrosecond);
