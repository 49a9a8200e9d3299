#include "classicstat/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "classicstat/xml/tests/DefinitionFixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(XmlDocument, AFileThatIsNotWellFormedNamesItsLineAndPosition) {
  XmlDocument doc;
  ASSERT_FALSE(doc.LoadText("<a>\n  <b x=\"1\">\n  </c>\n</a>\n"));
  const XmlParseError& error = doc.GetParseError();
  EXPECT_TRUE(error.hasError);
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.linePosition, 5);
  EXPECT_EQ(error.sourceText, "  </c>");
  const std::string text = doc.GetParseErrorText();
  EXPECT_EQ(text.rfind("Parse Error\nLine 3 (5): ", 0), 0u) << text;
  EXPECT_NE(text.find("\nSource:   </c>"), std::string::npos) << text;
  EXPECT_TRUE(doc.Root().SelectSingleNode("/a").IsNull());
  // Nothing parsed at all: no document element.
  EXPECT_FALSE(doc.LoadText(""));
  EXPECT_EQ(doc.GetParseErrorText().rfind("Parse Error\nLine 1 (1): ", 0), 0u);
}

TEST(XmlDocument, AMissingFileDoesNotLoad) {
  test::ScratchFolder folder("qv-xml-doc");
  XmlDocument doc;
  EXPECT_FALSE(doc.Load(folder / "missing.xml"));
  EXPECT_TRUE(doc.GetParseError().hasError);
  test::WriteText(folder / "ok.xml", "<r a=\"1\"/>");
  ASSERT_TRUE(doc.Load(folder / "ok.xml"));
  EXPECT_EQ(doc.DocumentElement().GetAttributeText("a"), "1");
}

TEST(XmlDocument, AttributesAbsentSetTwiceAndOnNullNodes) {
  XmlDocument doc;
  XmlNode root = doc.Root().AppendElement("root");
  XmlNode child = root.AppendElement("child");
  EXPECT_FALSE(child.GetAttribute("id").has_value());
  EXPECT_EQ(child.GetAttributeText("id"), "");
  child.SetAttribute("id", "first");
  child.SetAttribute("type", "x");
  child.SetAttribute("id", "second");
  EXPECT_EQ(doc.GetXml(), "\n<root><child type=\"x\" id=\"second\"/></root>");
  // Everything on a null node is nothing.
  XmlNode none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_TRUE(none.AppendElement("x").IsNull());
  EXPECT_FALSE(none.GetAttribute("id").has_value());
  EXPECT_EQ(none.SelectNodes("//x").GetLength(), 0);
  EXPECT_TRUE(none.SelectNodes("//x").GetItem(0).IsNull());
  none.SetAttribute("id", "x");
  // An empty document has no text.
  XmlDocument empty;
  EXPECT_EQ(empty.GetXml(), "");
}

TEST(XmlDocument, SelectionsAndLookupsByValue) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadText("<r><e id=\"a\" n=\"1\"/><e id=\"b'c\" n=\"2\"/><f/><e id=\"a\" n=\"3\"/></r>"));
  const XmlNodeList all = doc.Root().SelectNodes("/r/e");
  ASSERT_EQ(all.GetLength(), 3);
  EXPECT_EQ(all.GetItem(2).GetAttributeText("n"), "3");
  EXPECT_TRUE(all.GetItem(3).IsNull());
  const XmlNode root = doc.DocumentElement();
  EXPECT_EQ(root.FindChild("e", "id", "a").GetAttributeText("n"), "1");
  // A value with a quote is compared as it is.
  EXPECT_EQ(root.FindChild("e", "id", "b'c").GetAttributeText("n"), "2");
  EXPECT_TRUE(root.FindChild("e", "id", "b").IsNull());
  EXPECT_EQ(root.Children("e").GetLength(), 3);
  // An expression the parser refuses selects nothing.
  EXPECT_EQ(root.SelectNodes("/r/e[").GetLength(), 0);
}

TEST(XmlDocument, NoExternalEntityOrDocumentTypeIsEverRead) {
  test::ScratchFolder folder("qv-xml-doc");
  test::WriteText(folder / "secret.txt", "SECRET");
  const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY x SYSTEM \"file://" +
                           (folder / "secret.txt").string() +
                           "\">\n<!ENTITY y \"expanded\">\n]>\n<r a=\"&x;\" b=\"&y;\">&x;&y;</r>";
  XmlDocument doc;
  doc.LoadText(text);
  const std::string xml = doc.GetXml();
  EXPECT_EQ(xml.find("SECRET"), std::string::npos);
  EXPECT_EQ(xml.find("expanded"), std::string::npos);
  EXPECT_EQ(doc.DocumentElement().GetAttributeText("a").find("SECRET"), std::string::npos);
}

TEST(XmlDocument, TextIsUtf8BothWays) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadText("<r name=\"Gr\xC3\xB6\xC3\x9F" "e &amp; &#x20AC;\"/>"));
  EXPECT_EQ(doc.DocumentElement().GetAttributeText("name"), "Gr\xC3\xB6\xC3\x9F" "e & \xE2\x82\xAC");
  XmlDocument out;
  out.Root().AppendElement("r").SetAttribute("v", "a<b & \"c\" \xC3\xA9");
  EXPECT_EQ(out.GetXml(), "\n<r v=\"a&lt;b &amp; &quot;c&quot; \xC3\xA9\"/>");
  // A document that declares Latin-1 is read as such.
  XmlDocument latin;
  ASSERT_TRUE(latin.LoadText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xE9\"/>"));
  EXPECT_EQ(latin.DocumentElement().GetAttributeText("v"), "\xC3\xA9");
}

}  // namespace
}  // namespace qv
