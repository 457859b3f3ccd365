#pragma once

// Running the exact oracles (Python scripts beside this file) from the tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace mv::test {

// A double as the oracles read it: quoted %.17g text, which they take exactly.
inline std::string exactNumber(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "\"%.17g\"", x);
    return text;
}

// The script `name` beside this file. __FILE__ is the path the compiler was given, relative to the
// folder it ran in, which is the folder of the test program.
inline std::string oracleScript(const char* name) {
    std::string source = __FILE__;
    if (source.empty() || source[0] != '/') {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
        dir.erase(dir.rfind('/'));
        source = dir + "/" + source;
    }
    source.erase(source.rfind('/'));
    return source + "/" + name;
}

// What the script writes for input on its standard input; a failure to run it fails the test.
inline std::string runOracleScript(const char* name, const std::string& input) {
    char path[] = "/tmp/marvolen-oracle-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    close(fd);
    std::ofstream(path) << input;
    const std::string command = "python3 '" + oracleScript(name) + "' < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::string output;
    if (pipe) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        EXPECT_EQ(pclose(pipe), 0) << "the oracle failed (is python3 installed?): " << command;
    }
    std::remove(path);
    return output;
}

}  // namespace mv::test
