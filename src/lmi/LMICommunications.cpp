/*
 * Builds and sends the LogMeIn handler's XML posts to the endpoints from the settings section
 * "lmiinfo", and runs the uninstall step. The constructor reads the four endpoints once. Each post
 * re-reads the machine's identity through Identity::read(), which gives both the query string and
 * the values of the document's elements. post() sends that document with the query, trying again
 * on an empty reply. unInstallLMI() runs UninstallLMI only when the support folder exists, and
 * then reports the result through sendUninstallStatus().
 */
#include "lmi/LMICommunications.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "communication/Communications.h"
#include "foundation/CustomLogger.h"
#include "foundation/XMLTree.h"
#include "platform/text/Describe.h"
#include "platform/text/Wildcard.h"
#include "platform/time/FixedDateFormat.h"
#include "settings/ControllerInfoSettings.h"
#include "settings/GlobalPreferences.h"
#include "settings/LmiInfoSettings.h"
#include "settings/MachineInfoSettings.h"

namespace osmi {
namespace {

// The most attempts post() makes. A missing or empty reply starts the next attempt.
constexpr int kAttempts = 3;

constexpr const char* kShouldInstallSignature = "-[LMICommunications shouldInstallNumHostID:]";
constexpr const char* kInstallStatusSignature =
    "-[LMICommunications sendInstallaionStatus:withNumHostID:]";
constexpr const char* kNumHostIDSignature = "-[LMICommunications sendNumHostID:]";
constexpr const char* kUninstallStatusSignature =
    "-[LMICommunications sendUninstallStatus:withNumHostID:]";
constexpr const char* kUnInstallSignature = "-[LMICommunications unInstallLMI:]";

// An empty reply counts as no reply. That decides both the retries and the bool each status post
// returns.
bool hasText(const std::optional<std::string>& reply) { return reply && !reply->empty(); }

// Each pattern is matched against the whole reply, so "*skip" means the reply ends in "skip".
bool matchesEither(const std::string& text, const char* first, const char* second) {
  return platform::wildcardMatch(text, first) || platform::wildcardMatch(text, second);
}

std::string statusText(bool status) { return status ? "success" : "failure"; }

// The settings' identity of the machine as they stand when a post starts:
// the query's four names and values, and the document's values.
struct Identity {
  int64_t memberId = 0;
  int64_t siteId = 0;
  int64_t regId = 0;
  std::string regType;  // the agent type; a missing one makes an empty element
  // Built as "?" plus four name=value pairs joined by "&", in the order member, site, reg and
  // agent type. For example, memberID named "m" with member id 42 gives "?m=42&...".
  std::string query;

  // Reads the store on every call, so each post carries the identity as it is at that moment.
  static Identity read() {
    GlobalPreferences* store = GlobalPreferences::getSharedInstance();
    std::shared_ptr<ControllerInfoSettings> controller = store->controllerInfo();
    std::shared_ptr<MachineInfoSettings> machine = store->machineInfo();
    std::shared_ptr<LmiInfoSettings> lmi = store->lmiInfo();

    Identity identity;
    identity.memberId = controller->memberId();
    identity.siteId = controller->siteId();
    identity.regId = machine->dcRegId();
    const std::optional<std::string> agentType = machine->agentType();
    identity.regType = agentType.value_or("");

    // Without "lmiinfo" the names are missing and print as such. Nothing
    // is escaped: a character a URL cannot hold makes the post fail.
    auto parameter = [&lmi](std::optional<std::string> (LmiInfoSettings::*name)() const,
                            const std::string& value) {
      // Calls the given getter through a pointer to member. Without an lmiinfo section,
      // describe(nullopt) becomes the name.
      return platform::describe(lmi ? (lmi.get()->*name)() : std::nullopt) + "=" + value;
    };
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) where a
    // literal is added to a text with +.
    auto append = [&identity](char separator, const std::string& piece) {
      identity.query += separator;
      identity.query += piece;
    };
    append('?', parameter(&LmiInfoSettings::memberID, std::to_string(identity.memberId)));
    append('&', parameter(&LmiInfoSettings::siteID, std::to_string(identity.siteId)));
    append('&', parameter(&LmiInfoSettings::regID, std::to_string(identity.regId)));
    // In the query, the agent type goes through describe(), so a missing one prints as describe()
    // shows it. The document's regtype is just empty.
    append('&', parameter(&LmiInfoSettings::agentType, platform::describe(agentType)));
    return identity;
  }
};

}  // namespace

LMICommunications::LMICommunications() : LMICommunications(UninstallLMI::Paths()) {}

// Without an lmiinfo section, all four endpoints stay empty optionals and are handed to
// Communications as they are.
LMICommunications::LMICommunications(UninstallLMI::Paths uninstallPaths)
    : uninstallPaths_(std::move(uninstallPaths)) {
  // Fixed for the object's life: a later reload does not move the endpoints.
  if (std::shared_ptr<LmiInfoSettings> lmi = GlobalPreferences::getSharedInstance()->lmiInfo()) {
    permissionRequestSite_ = lmi->permissionReqSite();
    installationStatusSite_ = lmi->installStatusSite();
    lmiRegistrationSite_ = lmi->registerationSite();
    uninstallationSite_ = lmi->uninstallSite();
  }
}

LMICommunications::~LMICommunications() = default;

std::string LMICommunications::today() const {
  // Local wall-clock time from the system clock, sent as "mndtime".
  return platform::formatFixedPattern("MM/dd/yyyy HH:mm:ss", std::chrono::system_clock::now());
}

std::optional<std::string> LMICommunications::shouldInstallNumHostID(int64_t numHostID) {
  CustomLogger::MyCustomLog(kShouldInstallSignature, "should install");
  Identity identity = Identity::read();
  // The permission post is the only post that carries memberid, siteid and mndtime together with
  // numhostid.
  std::optional<std::string> reply = post(kShouldInstallSignature, permissionRequestSite_,
                                          identity.query, "wpmaclmiinstallpermission",
                                          {{"regid", std::to_string(identity.regId)},
                                           {"memberid", std::to_string(identity.memberId)},
                                           {"siteid", std::to_string(identity.siteId)},
                                           {"regtype", identity.regType},
                                           {"numhostid", std::to_string(numHostID)},
                                           {"mndtime", today()}});
  // Only logged: the install sequence decides on the reply.
  if (hasText(reply)) {
    // A reply can end in only one of these words, so at most one of the two messages is logged.
    if (matchesEither(*reply, "*skip", "*error")) {
      CustomLogger::MyCustomLog(kShouldInstallSignature, "skip");
    }
    if (matchesEither(*reply, "*install", "*overwrite")) {
      CustomLogger::MyCustomLog(kShouldInstallSignature, "inside should install");
    }
  }
  return reply;
}

bool LMICommunications::sendInstallaionStatus(bool status, int64_t withNumHostID) {
  Identity identity = Identity::read();
  // The boolean result comes only from hasText() on post()'s reply. The text of the reply is never
  // looked at.
  return hasText(post(kInstallStatusSignature, installationStatusSite_, identity.query,
                      // Spelt as the server names the post.
                      "wpmaclmiagntinstallstatus",
                      {{"regid", std::to_string(identity.regId)},
                       {"regtype", identity.regType},
                       {"numhostid", std::to_string(withNumHostID)},
                       {"proxy", ""},
                       {"status", statusText(status)}}));
}

// Posts to the registration endpoint under the element name "lmihostid", not "numhostid".
bool LMICommunications::sendNumHostID(int64_t numHostID) {
  Identity identity = Identity::read();
  return hasText(post(kNumHostIDSignature, lmiRegistrationSite_, identity.query,
                      "wpmaclmihostregrel",
                      {{"regid", std::to_string(identity.regId)},
                       {"regtype", identity.regType},
                       {"lmihostid", std::to_string(numHostID)}}));
}

bool LMICommunications::sendUninstallStatus(bool status, int64_t withNumHostID) {
  Identity identity = Identity::read();
  return hasText(post(kUninstallStatusSignature, uninstallationSite_, identity.query,
                      "wpmaclmiuninstallstatus",
                      {{"regid", std::to_string(identity.regId)},
                       {"regtype", identity.regType},
                       {"numhostid", std::to_string(withNumHostID)},
                       {"mndtime", today()},
                       {"status", statusText(status)}}));
}

// The status post happens only when the uninstaller actually runs. When the folder is missing, the
// server hears nothing.
void LMICommunications::unInstallLMI(int64_t numHostID) {
  CustomLogger::MyCustomLog(kUnInstallSignature, "Uninstalling LogMeIn");
  struct stat info;
  // stat() follows links, so a link to a folder also counts. A plain file in that place does not.
  if (::stat(uninstallPaths_.supportFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    CustomLogger::MyCustomLog(kUnInstallSignature, "LMI installation found. Uninstalling...");
    // The result is true only if the support folder is gone once the uninstaller has finished.
    bool result = UninstallLMI(uninstallPaths_).unInstall();
    sendUninstallStatus(result, numHostID);
  } else {
    CustomLogger::MyCustomLog(kUnInstallSignature, "LMI directory does not exist");
  }
}

std::optional<std::string> LMICommunications::post(const std::string& signature,
                                                   const std::optional<std::string>& site,
                                                   const std::string& query,
                                                   const std::string& rootName,
                                                   const Children& children) {
  // The children are added in the order given, all under the root element.
  XMLTree document(rootName);
  for (const auto& [name, value] : children) {
    document.addChildNodeToCurrentNodeWithName(name, value);
  }
  const std::optional<std::string> body = document.XMLString();

  // A single connection object serves every attempt for this post.
  Communications communications(site);
  std::optional<std::string> reply;
  // Stops at the first non-empty reply. Otherwise the last attempt's reply is returned: if the
  // first two attempts get "" and the third gets "ok", "ok" is returned; if all three get "", ""
  // is returned.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    reply = communications.sendDataToURLString(query, body);
    if (hasText(reply)) {
      break;
    }
  }
  // Logged once, after the attempts, for the reply that is returned.
  CustomLogger::MyCustomLog(signature, "commResponse=" + platform::describeReply(reply));
  return reply;
}

}  // namespace osmi
