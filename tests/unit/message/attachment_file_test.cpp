#include "engine/message/attachment_file.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "util/text.hpp"

namespace mervok::message {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mervok-attach-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AttachmentNames, CleanAndMake) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Rapport.PDF", "Rapport.PDF"},
      {"con.txt", "_con.txt"},
      {"com\u00B9.log", "_com\u00B9.log"},
      {"console.txt", "console.txt"},
      {"../..//etc/passwd", "_..__etc_passwd"},
      {"../../x", "_.._x"},
      {" . . ", "piece-jointe"},
      {"a\tb\x01:c?.txt", "a_b__c_.txt"},
      {"name. . .", "name"},
      {"", "piece-jointe"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_file_name_make(c.in), c.out) << c.in;
  std::string long_docx = std::string(125, 'n') + ".docx";
  EXPECT_EQ(attachment_name_clean(long_docx), std::string(115, 'n') + ".docx");
  std::string long_ext = std::string(109, 'n') + "." + std::string(20, 'e');
  EXPECT_EQ(attachment_name_clean(long_ext), long_ext.substr(0, 120));
}

TEST(AttachmentNames, CjkNamesFitTheFileSystem) {
  std::string cjk;
  for (int i = 0; i < 130; ++i) cjk += "漢";
  std::string name = attachment_name_clean(cjk + ".pdf");
  EXPECT_LE(name.size(), kAttachmentNameBytes);
  EXPECT_TRUE(utf8_is_valid(name));
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  TempDir dir;
  for (int n = 0; n < 2; ++n) {
    auto saved = attachment_save(dir.path(), cjk.substr(0, 120 * 3), "data");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(read(saved->path), "data");
  }
}

TEST(AttachmentSave, NumbersTakenNamesWithTheLowerCaseExtension) {
  TempDir dir;
  auto first = attachment_save(dir.path(), "Rapport.PDF", "one");
  auto second = attachment_save(dir.path(), "Rapport.PDF", "two");
  auto bare1 = attachment_save(dir.path(), "piece-jointe-3", "");
  auto bare2 = attachment_save(dir.path(), "piece-jointe-3", "");
  ASSERT_TRUE(first && second && bare1 && bare2);
  EXPECT_EQ(first->file_name, "Rapport.PDF");
  EXPECT_EQ(second->file_name, "Rapport (2).pdf");
  EXPECT_EQ(bare2->file_name, "piece-jointe-3 (2)");
  EXPECT_EQ(read(second->path), "two");
  EXPECT_TRUE(attachment_openable(second->file_name));
  EXPECT_FALSE(attachment_openable(bare1->file_name));
  EXPECT_EQ(second->path.parent_path(), dir.path());
}

TEST(AttachmentSave, TraversalStaysInTheFolder) {
  TempDir dir;
  auto saved = attachment_save(dir.path(), "../../x", "x");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->path.parent_path(), dir.path());
}

TEST(AttachmentSave, MissingFolderIsAStorageError) {
  TempDir dir;
  auto saved = attachment_save(dir.path() / "absent", "a.txt", "x");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, code::storage);
  EXPECT_EQ(saved.error().message, "La pièce jointe n’a pas pu être enregistrée.");
}

TEST(AttachmentSave, FailedWriteLeavesNoFile) {
  TempDir dir;
  // A file size limit makes the write itself fail part way (EFBIG instead of SIGXFSZ).
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  auto saved = attachment_save(dir.path(), "big.bin", std::string(64 * 1024, 'b'));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, code::storage);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AttachmentContent, BytesAsSentAndNotFound) {
  std::string raw =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
      "--m\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
      "--m\r\nContent-Type: text/csv; charset=utf-8\r\nContent-Disposition: attachment; filename=\"t.csv\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nYTvpCg==\r\n"
      "--m\r\nContent-Type: application/octet-stream\r\n\r\nzz\r\n--m--\r\n";
  auto csv = attachment_content(raw, 0);
  ASSERT_TRUE(csv.has_value());
  EXPECT_EQ(csv->name, "t.csv");
  EXPECT_EQ(csv->bytes, "a;\xe9\n");  // not re-encoded, though not valid UTF-8
  auto unnamed = attachment_content(raw, 1);
  ASSERT_TRUE(unnamed.has_value());
  EXPECT_EQ(unnamed->name, "piece-jointe-2");
  auto missing = attachment_content(raw, 2);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Pièce jointe introuvable.");
  EXPECT_FALSE(attachment_content("", 0).has_value());
}

}  // namespace
}  // namespace mervok::message
