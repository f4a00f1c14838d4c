#pragma once

// The two time bases of editing and playback, as types that do not mix.
//
// SourceTime: seconds from the start of a recording (block edges, word times, markers, the playhead that the
// waveform and the split command read). ProgramTime: seconds on the edited timeline, the programme as played
// and exported with deleted blocks gone (the exported file, subtitle cues, chapter times). Going from one to
// the other needs the block list: EditedTimeline does it. A length is a plain double of seconds in either
// base.

template <typename Base> class MediaTime {
public:
    constexpr MediaTime() = default;
    constexpr explicit MediaTime(double seconds) : m_seconds(seconds) {}

    constexpr double seconds() const { return m_seconds; }

    constexpr MediaTime operator+(double length) const { return MediaTime(m_seconds + length); }
    constexpr MediaTime operator-(double length) const { return MediaTime(m_seconds - length); }
    constexpr MediaTime& operator+=(double length) {
        m_seconds += length;
        return *this;
    }
    constexpr MediaTime& operator-=(double length) {
        m_seconds -= length;
        return *this;
    }
    // The length between two times of the same base.
    constexpr double operator-(MediaTime other) const { return m_seconds - other.m_seconds; }

    // Written out rather than defaulted with <=>: Qt's moc reads this header and cannot parse <compare>.
    friend constexpr bool operator==(MediaTime a, MediaTime b) { return a.m_seconds == b.m_seconds; }
    friend constexpr bool operator!=(MediaTime a, MediaTime b) { return a.m_seconds != b.m_seconds; }
    friend constexpr bool operator<(MediaTime a, MediaTime b) { return a.m_seconds < b.m_seconds; }
    friend constexpr bool operator<=(MediaTime a, MediaTime b) { return a.m_seconds <= b.m_seconds; }
    friend constexpr bool operator>(MediaTime a, MediaTime b) { return a.m_seconds > b.m_seconds; }
    friend constexpr bool operator>=(MediaTime a, MediaTime b) { return a.m_seconds >= b.m_seconds; }

private:
    double m_seconds = 0;
};

struct SourceTimeBase;
struct ProgramTimeBase;
using SourceTime = MediaTime<SourceTimeBase>;
using ProgramTime = MediaTime<ProgramTimeBase>;
