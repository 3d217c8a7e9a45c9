#ifndef FAILURELIMIT_H
#define FAILURELIMIT_H

// Failures counted across the buses of one run, so a rollout that goes wrong stops starting
// new readers everywhere, not only on the bus where the failures happened. No limit when 0.
class FailureLimit
{
public:
    explicit FailureLimit(int limit = 0)
        : m_limit(limit)
    { }

    void count() { ++m_count; }
    int failures() const { return m_count; }
    int limit() const { return m_limit; }
    bool isReached() const { return m_limit > 0 && m_count >= m_limit; }

private:
    int m_limit;
    int m_count = 0;
};

#endif // FAILURELIMIT_H
