// The thread layer's contract: bodies run and are joined, the lock keeps
// out every other holder, waiters wake for what they wait for.
#include "un/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Each body runs once, and its effects are seen after join; a moved-from
// thread, a default one and a joined one have nothing to join, and
// destruction joins a thread left running.
TEST(thread, bodies_run_once_and_are_joined) {
    std::vector<int> ran(6, 0);
    {
        std::vector<un::thread> threads;
        threads.reserve(ran.size());
        for (std::size_t k = 0; k < ran.size(); ++k) threads.emplace_back([&ran, k] { ran[k] += 1; });
        for (std::size_t k = 0; k + 1 < ran.size(); ++k) {
            ASSERT_TRUE(threads[k].joinable());
            threads[k].join();
            EXPECT_FALSE(threads[k].joinable());
            EXPECT_EQ(ran[k], 1);
            threads[k].join();  // nothing more to wait for
        }
        un::thread moved(std::move(threads.back()));
        EXPECT_FALSE(threads.back().joinable());
        EXPECT_TRUE(moved.joinable());
    }  // the last one is joined here
    EXPECT_EQ(ran.back(), 1);
    EXPECT_FALSE(un::thread().joinable());

    // Destruction waits for a body still running.
    std::atomic<bool> release{false};
    int seen = 0;
    {
        un::thread waiting([&] {
            while (!release.load()) {
            }
            seen = 7;
        });
        release.store(true);
    }
    EXPECT_EQ(seen, 7);
}

// Plain counters raised under the lock from several threads lose no raise
// (ThreadSanitizer sees any holder the lock let in beside another).
TEST(thread, the_lock_lets_in_one_holder_at_a_time) {
    un::lock lock;
    long counter = 0, inside = 0, most_inside = 0;
    constexpr int threads = 4, rounds = 100000;
    {
        std::vector<un::thread> workers;
        workers.reserve(threads);
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int r = 0; r < rounds; ++r) {
                    un::hold hold(lock);
                    ++inside;
                    if (inside > most_inside) most_inside = inside;
                    ++counter;
                    --inside;
                }
            });
        }
    }
    EXPECT_EQ(counter, long{threads} * rounds);
    EXPECT_EQ(most_inside, 1);
}

// A hand-off in turns through one condition (notify_one), and a gate that
// opens for every waiter at once (notify_all); a hold let go for a stretch
// takes the lock back.
TEST(thread, waiters_wake_for_what_they_wait_for) {
    un::lock lock;
    un::condition changed;
    int turn = 0;  // even: the main thread's, odd: the other's
    std::vector<int> order;
    {
        un::thread other([&] {
            un::hold hold(lock);
            for (int k = 1; k < 200; k += 2) {
                changed.wait(hold, [&] { return turn == k; });
                order.push_back(k);
                ++turn;
                changed.notify_one();
            }
        });
        un::hold hold(lock);
        for (int k = 0; k < 200; k += 2) {
            changed.wait(hold, [&] { return turn == k; });
            order.push_back(k);
            ++turn;
            changed.notify_one();
        }
        hold.release();  // let the other take its last turn and end
        other.join();
        hold.acquire();
        EXPECT_EQ(turn, 200);
    }
    ASSERT_EQ(order.size(), 200u);
    for (int k = 0; k < 200; ++k) EXPECT_EQ(order[k], k);

    bool open = false;
    int waiting = 0, through = 0;
    un::condition gate, arrived;
    {
        std::vector<un::thread> waiters;
        waiters.reserve(5);
        for (int t = 0; t < 5; ++t) {
            waiters.emplace_back([&] {
                un::hold hold(lock);
                ++waiting;
                arrived.notify_one();
                gate.wait(hold, [&] { return open; });
                ++through;
            });
        }
        un::hold hold(lock);
        arrived.wait(hold, [&] { return waiting == 5; });
        EXPECT_EQ(through, 0);
        open = true;
        gate.notify_all();
    }
    EXPECT_EQ(through, 5);
}

TEST(thread, at_least_one_processor) { EXPECT_GE(un::processors(), 1u); }

}  // namespace
