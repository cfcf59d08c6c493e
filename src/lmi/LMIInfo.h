#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xml/XmlParser.h"

namespace osmi {

// Reads LogMeIn's host identifier, the NumHostID, from LogMeIn's config.xml:
// the text of the first element "dword" whose attribute "name" is
// "numhostid" (either in any letter case), read as hexadecimal. Every call
// parses the file afresh.
class LMIInfo : public platform::XmlParserDelegate {
 public:
  static constexpr const char* kDefaultConfigPath =
      "/Library/Application Support/LogMeIn/config.xml";
  // The file is read up to this size; a larger one counts as unreadable.
  static constexpr std::size_t kMaxConfigBytes = std::size_t{16} << 20;

  LMIInfo();
  explicit LMIInfo(std::string configPath);
  ~LMIInfo() override;

  // Parses the configuration file and returns the NumHostID, 0 when this
  // parse found none (absent file, not well-formed, no such element, no
  // hexadecimal digits). With the file present it then waits 1 s, or 10 s
  // when the parse neither found a NumHostID other than 0 nor reached the
  // document's end.
  virtual int64_t numHostID();
  void setNumHostID(int64_t numHostID) { numHostID_ = numHostID; }

  // One parse of config.xml's bytes through the events below; the file
  // reading and the waiting stay in numHostID().
  void parseConfigData(std::string_view data);

  // Parser events.
  void didStartElement(platform::XmlParser& parser, const std::string& elementName,
                       const platform::XmlAttributes& attributes) override;
  void foundCharacters(platform::XmlParser& parser, const std::string& characters) override;
  void didEndElement(platform::XmlParser& parser, const std::string& elementName) override;
  void didEndDocument(platform::XmlParser& parser) override;
  void foundAttributeDeclaration(platform::XmlParser& parser, const std::string& attributeName,
                                 const std::string& elementName, const std::string& type,
                                 const std::optional<std::string>& defaultValue) override;

 private:
  std::string configPath_;
  std::optional<std::string> currentXMLElement_;
  bool numHostIDFound_ = false;
  bool xmlParsingEnded_ = false;
  int64_t numHostID_ = 0;
};

}  // namespace osmi
