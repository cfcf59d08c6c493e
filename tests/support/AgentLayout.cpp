/*
 * Builds, inside a Sandbox, the files an installed agent reads, then runs commands against them:
 * property-list text put together by PlistText, a config.xml with the host ID, a build-date file
 * and settings.plist. settings() assembles the root dictionary from fixed sections, optional
 * lmiinfo endpoints and any sections added earlier with addSection, and writeSettings stores its
 * document(). Protected values are encrypted with the layout's password, and runs get the same
 * password through OSMI_SETTINGS_PASSWORD, so what is written and what the agent reads agree.
 * logMessages reads the log back without time stamps.
 */
#include "support/AgentLayout.h"

#include <filesystem>

#include "foundation/EncryptionAES.h"

namespace osmi::testing {
namespace {

// Replaces &, < and > with their entities, so "a<b" becomes "a&lt;b". Quotes are left as they are,
// since the text only goes into element content and key names, never into attributes.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

PlistText PlistText::string(const std::string& text) {
  return {"<string>" + escape(text) + "</string>"};
}
PlistText PlistText::integer(int64_t value) {
  return {"<integer>" + std::to_string(value) + "</integer>"};
}
// Keys are escaped, but values are already XML and are inserted as they are. Entries keep the
// vector's order, and a repeated key is written twice.
PlistText PlistText::dict(const std::vector<std::pair<std::string, PlistText>>& entries) {
  std::string xml = "<dict>";
  for (const auto& [key, value] : entries) {
    xml += "<key>" + escape(key) + "</key>" + value.xml;
  }
  return {xml + "</dict>"};
}
PlistText PlistText::array(const std::vector<PlistText>& items) {
  std::string xml = "<array>";
  for (const auto& item : items) {
    xml += item.xml;
  }
  return {xml + "</array>"};
}
// Wraps the value in the XML declaration, the plist DOCTYPE and a plist element, with a newline
// around the value.
std::string PlistText::document() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         xml + "\n</plist>\n";
}

AgentLayout::AgentLayout(std::string password) : password_(std::move(password)) {
  sandbox_.makeDirectory(kExecutableFolder);
  // The download folder gets mode 0775; the others take the sandbox's default mode.
  sandbox_.makeDirectory(kDownloadFolder, 0775);
  // A Mac has it (root's, 0755); the installer stages its copies below.
  sandbox_.makeDirectory(std::filesystem::path(kStagingParent).parent_path().string());
  sandbox_.makeDirectory(kLogFolder);
}

void AgentLayout::writeConfig(const std::string& hexNumHostID) {
  // hexNumHostID is inserted without escaping, so it must already be valid XML text.
  sandbox_.writeFile(kConfig,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><section name=\"Host\">"
                     "<dword name=\"NumHostID\">" +
                         hexNumHostID + "</dword></section></config>\n");
}

void AgentLayout::enableLogging(const std::string& buildDate) {
  sandbox_.writeFile(std::string(kLogFolder) + "/build_date", buildDate);
}

std::string AgentLayout::encrypt(const std::string& plain) const {
  EncryptionAES cipher;
  // If encryption fails, the result is "", and that empty text is what gets written into the
  // settings.
  return cipher.encryptChilkat(plain, password_).value_or("");
}

PlistText AgentLayout::settings(int64_t regId, const std::string& baseURL,
                                const std::string& agentType, int64_t memberId,
                                int64_t siteId) const {
  using P = PlistText;
  std::vector<std::pair<std::string, P>> root = {
      {"controllerinfo",
       P::dict({{"memberid", P::integer(memberId)}, {"siteid", P::integer(siteId)}})},
      {"machineinfo", P::dict({{"dcregid", P::integer(regId)},
                               {"agenttype", P::string(agentType)},
                               {"machinename", P::string("e2e-mac")}})},
      {"macfolders", P::dict({{"agentinstallpathabsolute", P::string(kInstallPath)},
                              {"executabledirrelative", P::string("bin")},
                              {"downloaddirrelative", P::string("download")}})},
  };
  if (!baseURL.empty()) {
    root.push_back(
        {"lmiinfo",
         P::dict({{"permissionreqsite", P::string(encrypt(baseURL + "/lmi/permission"))},
                  {"installationstatussite", P::string(encrypt(baseURL + "/lmi/installstatus"))},
                  {"registerationsite", P::string(encrypt(baseURL + "/lmi/hostreg"))},
                  {"uninstallsite", P::string(encrypt(baseURL + "/lmi/uninstallstatus"))},
                  {"getdata", P::dict({{"memberid", P::string("mid")},
                                       {"siteid", P::string("sid")},
                                       {"registerid", P::string("rid")},
                                       {"agenttype", P::string("atype")}})}})});
  }
  // Added sections follow the built-in ones, in the order they were added; one that reuses a
  // built-in key is written as a second entry, not as a replacement.
  root.insert(root.end(), extraSections_.begin(), extraSections_.end());
  return P::dict(root);
}

void AgentLayout::addSection(const std::string& key, const PlistText& section) {
  extraSections_.emplace_back(key, section);
}

PlistText AgentLayout::proxySection(const std::string& host, int64_t port,
                                    const std::string& userName,
                                    const std::string& password) const {
  // Host and port are written plain; only the user name and password are encrypted.
  return PlistText::dict({{"proxyip", PlistText::string(host)},
                          {"proxyport", PlistText::integer(port)},
                          {"proxyusername", PlistText::string(encrypt(userName))},
                          {"proxypassword", PlistText::string(encrypt(password))}});
}

void AgentLayout::writeSettings(const PlistText& root) {
  sandbox_.writeFile(kSettings, root.document());
}

Sandbox::RunOptions AgentLayout::rootOptions() const {
  Sandbox::RunOptions options;
  // Only the environment is set; every other run option keeps its default.
  options.environment["OSMI_SETTINGS_PASSWORD"] = password_;
  return options;
}

Sandbox::Result AgentLayout::runAsRoot(const std::vector<std::string>& arguments) {
  return sandbox_.run(arguments, rootOptions());
}

std::vector<std::string> AgentLayout::logMessages() const {
  std::vector<std::string> messages;
  const auto text = sandbox_.readFile(kLogFile);
  // With no log file there are no messages, not an error.
  if (!text) {
    return messages;
  }
  // Entries are "<time stamp> <message>"; the message starts at the
  // signature, so cut before the first known signature start.
  std::size_t start = 0;
  // Splits the text into lines; a last line without a newline is still taken, and start moves past
  // the end to stop the loop.
  while (start < text->size()) {
    const auto end = text->find('\n', start);
    const std::string line = text->substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? text->size() : end + 1;
    // The markers are tried in list order, and a marker counts only where a space comes right
    // before it. For example, "12:00:01 -[Foo run]" gives "-[Foo run]". Lines with no such marker
    // are dropped.
    for (const char* marker : {"int main(", "-[", "+["}) {
      const auto at = line.find(marker);
      if (at != std::string::npos && at > 0 && line[at - 1] == ' ') {
        messages.push_back(line.substr(at));
        break;
      }
    }
  }
  return messages;
}

}  // namespace osmi::testing
