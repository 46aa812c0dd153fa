/*
 * Checks that SingleInstance lets one holder at a time have a name, and that the name becomes free
 * again when the holder is destroyed and also when its process is killed without any clean-up.
 */
#include "core/SingleInstance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using platform::SingleInstance;

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    auto first = std::make_unique<SingleInstance>("NorvalithTest");
    ASSERT_TRUE(first->Acquire());
    SingleInstance second("NorvalithTest");
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Held());
    first.reset();
    EXPECT_TRUE(second.Acquire());
}

TEST(SingleInstance, KilledHolderDoesNotBlockTheNextStart) {
    SingleInstance mine("NorvalithCrash");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance held("NorvalithCrash");
        const char ok = held.Acquire() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause(); // killed here, without any clean-up of its own
        _exit(0);
    }
    char ok = 0;
    // Blocks until the child reports. The refusal below is therefore checked only after the child
    // has tried to take the name.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    EXPECT_FALSE(mine.Acquire());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.Acquire());
}
