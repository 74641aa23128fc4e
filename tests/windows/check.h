/*
 * TEST_CASE defines a static function and a static Register whose constructor puts it in the list
 * held by cases() before main starts, and runAll later walks that list in order. CHECK and
 * CHECK_EQ report through fail(), which raises the one counter in failures(). A failed check does
 * not leave the case, so a body must return or guard by itself before it uses a value that a check
 * found bad.
 */
#pragma once

// A small test harness for the Windows layer's tests, which run under Wine without Qt: named
// cases, checks that print where they failed and go on, and "N passed, N failed" at the end.

#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace check {

struct Case {
    const char* name;
    std::function<void()> body;
};

inline int& failures() {
    static int count = 0;
    return count;
}

inline std::vector<Case>& cases() {
    // Built on the first call, so a Register in any source file finds a ready list whatever the
    // order of static construction.
    static std::vector<Case> all;
    return all;
}

struct Register {
    Register(const char* name, std::function<void()> body) {
        cases().push_back({name, std::move(body)});
    }
};

inline void fail(const char* file, int line, const std::string& what) {
    ++failures();
    std::printf("  FAIL %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
}

// Runs every case, or only the one named by the first argument.
inline int runAll(int argc, char** argv) {
    int passed = 0;
    int failed = 0;
    for (const Case& c : cases()) {
        if (argc > 1 && std::string(argv[1]) != c.name)
            continue;
        // A case fails once however many checks fail in it: a counter going from 3 to 5 adds one
        // to `failed`.
        const int before = failures();
        std::printf("%s\n", c.name);
        std::fflush(stdout);
        c.body();
        if (failures() == before) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAILED %s\n", c.name);
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A run in which no case passed returns 1, so a misspelt case name on the command line is not
    // taken for success.
    return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace check

#define CHECK_CONCAT2(a, b) a##b
// The extra step expands macro arguments before ## joins them.
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)
#define TEST_CASE(name)                                                         \
    static void name();                                                         \
    static const check::Register CHECK_CONCAT(registered_, name)(#name, &name); \
    static void name()

#define CHECK(condition)                                 \
    do {                                                 \
        if (!(condition))                                \
            check::fail(__FILE__, __LINE__, #condition); \
    } while (0)

// Each argument is evaluated once, so calls with side effects can be checked.
#define CHECK_EQ(actual, expected)                                       \
    do {                                                                 \
        const auto& checkActual = (actual);                              \
        const auto& checkExpected = (expected);                          \
        if (!(checkActual == checkExpected))                             \
            check::fail(__FILE__, __LINE__,                              \
                        std::string(#actual " == " #expected " (got ") + \
                            check::show(checkActual) + ", expected " +   \
                            check::show(checkExpected) + ")");           \
    } while (0)

namespace check {
inline std::string show(const std::string& s) {
    return "\"" + s + "\"";
}
inline std::string show(const char* s) {
    return s ? "\"" + std::string(s) + "\"" : "null";
}
// Types that are not numbers print as "(value)", so CHECK_EQ needs only an == for them.
template <typename T>
std::string show(const T& value) {
    if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>)
        return std::to_string(value);
    else
        return "(value)";
}
}  // namespace check

#define TEST_MAIN()                       \
    int main(int argc, char** argv) {     \
        return check::runAll(argc, argv); \
    }
