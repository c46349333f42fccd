// The manual pages against the built programs: each page's OPTIONS are the
// options the program's --help lists, and ledboard.INI(5) documents every
// key that ledboard --check-config reports. (The page may run ahead of the
// program by keys being added beside it, so only missing keys fail.)
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string PageSource(const std::string& page) {
    std::ifstream in(std::string(LEDBOARD_MAN_DIR) + "/" + page + ".scd");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of one "# NAME" section of a page's source.
std::vector<std::string> Section(const std::string& source, const std::string& name) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : Lines(source)) {
        if (line.rfind("# ", 0) == 0)
            inside = line == "# " + name;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// An entry of --help starts, after its indent, with a dash; its names end
// where its description begins, at the first run of two spaces.
std::set<std::string> OptionsInHelp(const std::string& help) {
    static const std::regex option(R"((?:^|[\s,\[])(--?[A-Za-z][A-Za-z0-9-]*))");
    std::set<std::string> options;
    for (const std::string& line : Lines(help)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] != '-')
            continue;
        const std::string names = line.substr(start, line.find("  ", start) - start);
        options.merge(Matches(names, option));
    }
    return options;
}

// An entry of the page's OPTIONS starts with a bold option: "*--log* _FILE_".
std::set<std::string> OptionsInPage(const std::string& source) {
    static const std::regex option(R"(\*(--?[A-Za-z][A-Za-z0-9-]*)\*)");
    std::set<std::string> options;
    for (const std::string& line : Section(source, "OPTIONS"))
        if (line.rfind("*-", 0) == 0)
            options.merge(Matches(line, option));
    return options;
}

std::string Program(const std::string& name) {
    return std::string(LEDBOARD_BIN_DIR) + "/" + name;
}

struct PageCase {
    const char* Program;
    const char* Page;
};

class ManPageOptions : public testing::TestWithParam<PageCase> {};

TEST_P(ManPageOptions, ListsExactlyTheOptionsOfHelp) {
    const PageCase& c = GetParam();
    const std::string source = PageSource(c.Page);
    ASSERT_FALSE(source.empty()) << c.Page << ".scd is missing";
    const std::set<std::string> help = OptionsInHelp(Output(Program(c.Program) + " --help"));
    ASSERT_TRUE(help.count("--help")) << c.Program << " --help lists no --help: is it built?";
    EXPECT_EQ(OptionsInPage(source), help) << c.Page << " against " << c.Program << " --help";
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ManPageOptions,
                         testing::Values(PageCase{"ledboard", "ledboard.8"},
                                         PageCase{"ledboard-send", "ledboard-send.1"},
                                         PageCase{"ledboard-emu", "ledboard-emu.1"},
                                         PageCase{"ledboard-render", "ledboard-render.1"},
                                         PageCase{"bdf2fnt", "bdf2fnt.1"}));

// "[General] Port", as --check-config prints each key and the page names it.
TEST(SettingsPage, DocumentsEveryKeyTheProgramReads) {
    TempDir dir;
    const std::string settings = dir.Write("empty.INI", "");
    const std::string report =
        Output(Program("ledboard") + " --check-config --settings " + settings);
    static const std::regex reported(R"(^(\[[^\]]+\] [^ =]+) = )");
    std::set<std::string> read;
    for (const std::string& line : Lines(report)) {
        std::smatch match;
        if (std::regex_search(line, match, reported))
            read.insert(match[1].str());
    }
    ASSERT_TRUE(read.count("[General] Port")) << report;

    static const std::regex sectionHead(R"(^## (\[[^\]]+\])$)");
    static const std::regex key(R"(\*([A-Za-z0-9]+)\*=)");
    std::set<std::string> documented;
    std::string section;
    for (const std::string& line : Section(PageSource("ledboard.INI.5"), "KEYS")) {
        std::smatch match;
        if (std::regex_match(line, match, sectionHead))
            section = match[1].str();
        else if (line.rfind('*', 0) == 0)
            for (const std::string& name : Matches(line, key))
                documented.insert(section + " " + name);
    }
    std::vector<std::string> undocumented;
    for (const std::string& name : read)
        if (!documented.count(name))
            undocumented.push_back(name);
    EXPECT_TRUE(undocumented.empty())
        << "ledboard.INI.5 lacks: " << testing::PrintToString(undocumented);
}

} // namespace
