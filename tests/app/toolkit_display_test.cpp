// Without a display the program keeps the console door and never lets the toolkit end the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/toolkit_user_interface.h"
#include "platform/user_interface.h"

TEST(ToolkitDisplay, WithoutADisplayTheConsoleDoorStays) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(open_toolkit_display());
    EXPECT_FALSE(install_toolkit_user_interface());
    EXPECT_NE(dynamic_cast<ConsoleUserInterface*>(&user_interface()), nullptr);
}
