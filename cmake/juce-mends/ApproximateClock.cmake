# JUCE's approximate millisecond counter (juce_Time.cpp) was the last value
# any thread had read off the clock, which is why its timer thread woke at
# least every 100 ms. Reading the clock now costs tens of nanoseconds, so the
# counter reads it, and the timer thread sleeps until its first timer is due.
# Included by cmake/JuceForLinux.cmake and cmake/JuceForWindows.cmake.
kvl_mend_begin(juce_core/time/juce_Time.cpp)
kvl_mend(
  [=[
uint32 Time::getApproximateMillisecondCounter() noexcept
{
    auto t = TimeHelpers::lastMSCounterValue.get();
    return t == 0 ? getMillisecondCounter() : t;
}
]=]
  [=[
uint32 Time::getApproximateMillisecondCounter() noexcept
{
    return getMillisecondCounter();
}
]=])
kvl_mend_end()
