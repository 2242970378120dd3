#include "view/dropped_files.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(DroppedFiles, NamesByLine) {
    const struct {
        const char* text;
        Names names;
    } cases[] = {
        {"/tmp/a.stl\n", {"/tmp/a.stl"}},
        {"/tmp/abcd", {"/tmp/abcd"}},  // five characters without a line feed
        {"x\n", {"x"}},                // a one-character line is passed on
        {"x", {}},                     // the same without the line feed is ignored
        {"abcd", {}},                  // four characters are not enough
        {"C:\\parts\\a%20b.stl", {"C:/parts/a b.stl"}},
        {"/a.stl\r\n/b.stl\r\n", {"/a.stl", "/b.stl"}},
        {"/a.stl\n\n\n/b.stl", {"/a.stl", "/b.stl"}},  // empty names are skipped
        {"file:///home/me/a%20(1).stl\r\nfile:///home/me/m%C3%B6del.stl\r\n",
         {"/home/me/a (1).stl",
          "/home/me/m\xC3\xB6"
          "del.stl"}},
        {"file://localhost/srv/x%2520y.stl", {"/srv/x%20y.stl"}},  // decoded once only
        {"file:///tmp/100%.stl\n", {"/tmp/100%.stl"}},             // a lone "%" stays
        {"/tmp/keep%41.stl\n", {"/tmp/keep%41.stl"}},              // plain names decode only "%20"
        {"\n\r\n", {}},
        {"file:///tmp/a%00b.stl\n/tmp/c.stl\n", {"/tmp/c.stl"}},  // an escaped NUL is no name
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(dropped_file_names(c.text), c.names) << c.text;
}

// A single name (the file opener's, the command line's): a "file://" URI becomes its path, anything else
// stays as it is, "%20" included.
TEST(DroppedFiles, PathOfAFileUri) {
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        {"file:///m/a%20b.stl", "/m/a b.stl"},
        {"file://host/m/c.stl", "/m/c.stl"},
        {"file://", ""},
        {"/m/a%20b.stl", "/m/a%20b.stl"},
        {"models/file.stl", "models/file.stl"},
        {"FILE:///m/a.stl", "FILE:///m/a.stl"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_of_file_uri(c.text), c.path) << c.text;
}

TEST(DroppedFiles, DecodesEveryEscape) {
    EXPECT_EQ(decode_uri_escapes("%41%42%7e%7E%"), "AB~~%");
    EXPECT_EQ(decode_uri_escapes("%4"), "%4");
    EXPECT_EQ(decode_uri_escapes("%zz1"), "%zz1");
    EXPECT_EQ(decode_uri_escapes(std::string("a%00b", 5)), std::string("a\0b", 3));
}

}  // namespace
