// Regressions of faults that the sanitizer build and the fuzz targets found.
// Under the normal build they check the results; under -DVEXTOOL_SANITIZE=ON
// they also fail on the undefined behaviour itself.
#include <gtest/gtest.h>

#include <string_view>

#include "fake_machine.h"
#include "table/text.h"

// Appending an empty view with no data at all (std::string_view{}, as an absent
// argument or an empty tail gives) passed a null pointer to memmove.
TEST(FoundFaults, AppendingAnEmptyViewWithoutData)
{
    Text t("AB");
    t += std::string_view{};
    t.Append(std::string_view{});
    Text empty{std::string_view{}};
    EXPECT_EQ(t.View(), "AB");
    EXPECT_TRUE(empty.Empty());
}

// The same path through the program: a message of the IVT reader whose quoted
// part is empty, and a command line without arguments.
TEST(FoundFaults, EmptyTextsThroughTheProgram)
{
    fake::Reset();
    fake::M.files["E.IVT"].bytes = "[\r\n:\r\n";
    fake::Outcome o = fake::RunProgram({"e.ivt", "e.dat"});
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.console.ends_with("INI SECTION: [\r\n:COMMENT:\r\n")) << o.console;
    fake::Reset();
    EXPECT_EQ(fake::RunProgram({}).code, 255);
}
