#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lmi/UninstallLMI.h"

namespace osmi {

// The LogMeIn handler's reports to the agent's server: four XML posts, one
// per endpoint of the settings section "lmiinfo", and the uninstall step.
// The operations are virtual so that the install sequence can be tested
// against a fake.
class LMICommunications {
 public:
  // Takes the four endpoints from the shared settings store, once.
  LMICommunications();
  // Tests hand in where LogMeIn lives and how its uninstaller runs.
  explicit LMICommunications(UninstallLMI::Paths uninstallPaths);
  virtual ~LMICommunications();
  LMICommunications(const LMICommunications&) = delete;
  LMICommunications& operator=(const LMICommunications&) = delete;

  // Now, "MM/dd/yyyy HH:mm:ss" in the system time zone.
  std::string today() const;

  // Asks whether LogMeIn may be installed; the reply of the last attempt.
  virtual std::optional<std::string> shouldInstallNumHostID(int64_t numHostID);
  // The status posts: true when an attempt got a non-empty reply.
  // "Installaion" is spelt as the agent names it, in the log signature too.
  virtual bool sendInstallaionStatus(bool status, int64_t withNumHostID);
  virtual bool sendNumHostID(int64_t numHostID);
  virtual bool sendUninstallStatus(bool status, int64_t withNumHostID);

  // Runs LogMeIn's uninstaller when its support folder exists, then posts
  // the outcome.
  virtual void unInstallLMI(int64_t numHostID);

 private:
  // Child elements of a document, in order: name and text.
  using Children = std::vector<std::pair<std::string, std::string>>;

  // Builds the document and posts it with the query to the endpoint, up to
  // three times on one connection object; the reply of the last attempt.
  std::optional<std::string> post(const std::string& signature,
                                  const std::optional<std::string>& site, const std::string& query,
                                  const std::string& rootName, const Children& children);

  std::optional<std::string> permissionRequestSite_;
  std::optional<std::string> installationStatusSite_;
  std::optional<std::string> lmiRegistrationSite_;
  std::optional<std::string> uninstallationSite_;
  UninstallLMI::Paths uninstallPaths_;
};

}  // namespace osmi
