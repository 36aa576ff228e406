/*
 * Follows FormCalc errors from the event model to the host callback, which records console output
 * as request strings. A form with a failing event script, calculation and validation is loaded
 * once; the console is cleared between steps so that the comparisons see only the latest output.
 */
#include "xfa/script/event_model.h"
#include "xfa/xfa_form.h"

#include <gtest/gtest.h>

namespace xfa::testing {
namespace {

TEST(EventModel, FormCalcErrorsReachTheConsoleWithTheirMessage)
{
    TLoadedForm form({{"template", Template(R"(<field name="a">
        <event activity="click"><script>var n = 1
n / 0</script></event>
        <calculate><script>Unknown()</script></calculate>
        <validate><script>
undeclared</script></validate>
    </field>)")}});
    ASSERT_EQ(form.error, TPdfError::None);
    event::EventPseudoModel& event = *form.root->Event();
    auto* field = static_cast<Node*>(form.Resolve("$form.form1.a"));
    ASSERT_TRUE(field);
    auto& console = form.callback.requests;

    EXPECT_EQ(event.OnExec("1 +", ""), TPdfError::Unexpected);
    EXPECT_EQ(console, std::vector<std::string>{
                           "console FormCalc Error: line 1: expected an expression, found the end of the script"});

    // Event scripts, calculations and validations go on after an error, and say it.
    console.clear();
    ASSERT_EQ(event.RunEventScripts(*field, "click"), TPdfError::None);
    ASSERT_EQ(event.Recalculate(*field, false), TPdfError::None);
    EXPECT_EQ(console, (std::vector<std::string>{
                           "console FormCalc Error: line 2: division by zero",
                           "console FormCalc Error: line 1: there is no function named Unknown",
                           "console FormCalc Error: line 2: there is no variable or object named undeclared",
                       }));
    // The validation that failed to run rejects the value.
    EXPECT_EQ(form.callback.messages.size(), 1u);

    console.clear();
    // A successful OnExec prints its result as well, here as a number with six decimals.
    EXPECT_EQ(event.OnExec("1 + 2", "application/x-formcalc"), TPdfError::None);
    EXPECT_EQ(console, std::vector<std::string>{"console 3.000000"});
}

}  // namespace
}  // namespace xfa::testing
