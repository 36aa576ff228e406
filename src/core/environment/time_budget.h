#pragma once

#include <chrono>
#include <utility>

/// The time that the scripts of one event may take together: every JavaScript and FormCalc script that the event
/// runs, with the host calls they make, the calculations they start, and the preparation of their text. The event's
/// work starts it; each script asks it as it runs. Time spent waiting for the user, or for the application's
/// user-interface thread, is given back.
///
/// Belongs to the thread of the event's work, which finds it as Current; nothing here takes a lock.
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

    /// While it lives, the time does not count: the user is answering a question. Pauses inside pauses give the time
    /// back once. Without a budget it does nothing.
    class CPause {
    public:
        explicit CPause(CPdfTimeBudget* budget) : m_budget(budget)
        {
            if (m_budget && m_budget->m_pauses++ == 0)
                m_started = TClock::now();
        }
        explicit CPause(CPdfTimeBudget& budget) : CPause(&budget) {}
        ~CPause()
        {
            if (m_budget && --m_budget->m_pauses == 0)
                m_budget->m_end += TClock::now() - m_started;
        }
        CPause(const CPause&) = delete;
        CPause& operator=(const CPause&) = delete;

    private:
        CPdfTimeBudget* m_budget;
        TClock::time_point m_started;
    };

    /// The budget of the event whose work runs on this thread, while a CCurrent lives; null elsewhere.
    static CPdfTimeBudget* Current() { return s_current; }

    class CCurrent {
    public:
        explicit CCurrent(CPdfTimeBudget& budget) : m_outer(std::exchange(s_current, &budget)) {}
        ~CCurrent() { s_current = m_outer; }
        CCurrent(const CCurrent&) = delete;
        CCurrent& operator=(const CCurrent&) = delete;

    private:
        CPdfTimeBudget* m_outer;
    };

private:
    std::chrono::milliseconds m_time;
    TClock::time_point m_end;
    int m_pauses = 0;
    static inline thread_local CPdfTimeBudget* s_current = nullptr;
};
