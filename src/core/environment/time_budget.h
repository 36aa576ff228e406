#pragma once

#include <chrono>

/// The time that the scripts of one event may take together: every JavaScript and FormCalc script that the event
/// runs, with the host calls they make, the calculations they start, and the preparation of their text. The event's
/// work starts it; each script asks it as it runs. Time spent waiting for the user to answer is given back.
///
/// Belongs to the thread of the event's work; nothing here takes a lock.
class CPdfTimeBudget {
public:
    using TClock = std::chrono::steady_clock;

    /// What one event may take.
    static constexpr std::chrono::milliseconds kEventTime = std::chrono::seconds(10);

    /// Started as it is made.
    explicit CPdfTimeBudget(std::chrono::milliseconds time = kEventTime) : m_time(time) { Start(); }

    /// The whole time again, from now.
    void Start() { m_end = TClock::now() + m_time; }

    bool Expired() const { return TClock::now() > m_end; }

    std::chrono::milliseconds Time() const { return m_time; }

    /// While it lives, the time does not count: the user is answering a question.
    class CPause {
    public:
        explicit CPause(CPdfTimeBudget& budget) : m_budget(budget) {}
        ~CPause() { m_budget.m_end += TClock::now() - m_started; }
        CPause(const CPause&) = delete;
        CPause& operator=(const CPause&) = delete;

    private:
        CPdfTimeBudget& m_budget;
        TClock::time_point m_started = TClock::now();
    };

private:
    std::chrono::milliseconds m_time;
    TClock::time_point m_end;
};
