#include "raster/stroker.h"

#include "content/graphics_state.h"

#include <numeric>
#include <optional>

namespace {

using TKind = CPdfRasterPath::TKind;

/// How far, in radii, the control points of a half circle lie from its ends.
constexpr double kArcFactor = 4.0f / 3.0f;

/// The most dashes of one path that are drawn.
constexpr double kMaxDashes = 1'000'000;

/// The most dashes of a segment that can be passed over without losing their place. A longer one is solid.
constexpr double kMaxPassedDashes = 1e12;

/// Under a wide pen far fewer dashes are too many. The rest of a path whose outline has grown beyond these is solid.
constexpr size_t kMaxDashedEdges = 1 << 23;
constexpr size_t kMaxDashedCrossings = 1 << 26;

/// Beyond this depth a flat piece of a curve is not split for the sake of its tangents.
constexpr int kTangentDepth = 6;

/// Any curve inside the device limits is flat before this depth, unless rounding has ruined its points.
constexpr int kMaxCurveDepth = 16;

double Dot(CPdfPoint a, CPdfPoint b)
{
    return a.x * b.x + a.y * b.y;
}

double Cross(CPdfPoint a, CPdfPoint b)
{
    return a.x * b.y - a.y * b.x;
}

/// A position in a dash pattern.
class CPdfDashState {
public:
    CPdfDashState(std::span<const double> lengths, double phase)
    {
        const double sum = std::accumulate(lengths.begin(), lengths.end(), 0.0);
        if (!(sum > 0) || std::ranges::min(lengths) < 0)
            return;
        m_lengths = lengths;
        m_sum = sum;
        m_remaining = lengths[0];
        phase = std::fmod(phase, lengths.size() % 2 == 0 ? sum : 2 * sum);
        while (phase > 0)
            phase -= Advance(phase);
        m_wasOn = m_isOn;
    }

    bool IsSolid() const { return m_lengths.empty(); }

    /// Whether the next piece is drawn, and whether the last one was.
    bool IsOn() const { return m_isOn; }
    bool WasOn() const { return m_wasOn; }

    double DashesIn(double length) const { return length / m_sum * double(m_lengths.size()) / 2; }

    /// Moves on by `length`, or to the end of the current entry if that comes first, and answers how far it went.
    double Advance(double length)
    {
        m_wasOn = m_isOn;
        if (length < m_remaining) {
            m_remaining -= length;
            return length;
        }
        m_index = m_index + 1 < m_lengths.size() ? m_index + 1 : 0;
        m_isOn = !m_isOn;
        return std::exchange(m_remaining, m_lengths[m_index]);
    }

    /// Notes a piece that was drawn whole, whatever the pattern says.
    void AdvanceSolid() { m_wasOn = m_isOn = true; }

    /// At the end of an entry: moves on by the whole entries that end before `length`, and answers how far it went.
    double SkipEntries(double length)
    {
        const double period = m_lengths.size() % 2 == 0 ? m_sum : 2 * m_sum;
        double skipped = std::floor(length / period) * period;
        if (skipped >= length)
            skipped = std::max(skipped - period, 0.0);
        if (skipped > 0)
            m_wasOn = !m_isOn;
        while (m_remaining < length - skipped)
            skipped += Advance(m_remaining);
        return skipped;
    }

private:
    std::span<const double> m_lengths;
    double m_sum = 0;
    size_t m_index = 0;
    double m_remaining = 0;
    bool m_isOn = true;
    bool m_wasOn = true;
};

/// A straight piece of the path, in user space.
struct CPdfStrokeSegment {
    CPdfPoint direction;  ///< From its start to its end.
    CPdfPoint unit;
    CPdfPoint offset;  ///< From the middle of the line to its left side.
    CPdfPoint deviceOffset;
    double length;

    CPdfStrokeSegment Reversed() const { return {direction * -1, unit * -1, offset * -1, deviceOffset * -1, length}; }
};

/// A point of the path, and where it lies on the device.
struct TVertex {
    CPdfPoint user;
    CPdfPoint device;
};

/// The corners that a join connects, in the order of the outline, each with its direction towards the gap.
struct TJoinSide {
    TVertex first;
    TVertex second;
    CPdfPoint firstTangent;
    CPdfPoint secondTangent;
};

class CStroker {
public:
    CStroker(const CPdfGraphicsState& state, CPdfEdgeTable& table, const IPdfCancellationSignal* signal,
             double dashesLeft)
        : m_state(state),
          m_halfWidth(std::abs(state.EffectiveLineWidth()) / 2),
          m_table(table),
          m_signal(signal),
          m_initialDash(state.GetDash().lengths, state.GetDash().phase),
          m_dash(m_initialDash),
          m_dashesLeft(dashesLeft)
    {}

    double DashesLeft() const { return m_dashesLeft; }

    TPdfError Stroke(const CPdfRasterPath& path)
    {
        PDF_TRY(path.ForEachNode([this](TKind kind, const CPdfPoint* points) { return AddNode(kind, points); }));
        FinishSubpath();
        return m_table.Status();
    }

private:
    struct TCurvePiece {
        int depth = 1;
        bool continuesCurve = false;
        bool seenDegenerate = false;
    };

    TPdfError AddNode(TKind kind, const CPdfPoint* points);
    void FinishSubpath();
    std::optional<CPdfStrokeSegment> GetStrokeSegment(CPdfPoint from, CPdfPoint to) const;
    TPdfError AddStrokeSegment(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment,
                               bool continuesCurve);
    TPdfError AddDashes(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment);
    std::pair<double, double> VisibleStretch(const TVertex& from, const TVertex& to,
                                             const CPdfStrokeSegment& segment) const;
    void AddSolidRest(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment);
    TPdfError AddStrokeCurve(const CPdfRasterCubic& curve, TCurvePiece piece);
    bool FollowsTangents(const CPdfRasterCubic& curve, const CPdfStrokeSegment& chord) const;
    void AddSides(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment);
    void AddStrokeJoin(const TVertex& at, const CPdfStrokeSegment& before, const CPdfStrokeSegment& after,
                       bool insideCurve);
    bool AddRoundJoinArc(const TVertex& at, const TJoinSide& side);
    void AddMiterJoin(const TVertex& at, const TJoinSide& side);
    void AddStrokeCap(const TVertex& at, const CPdfStrokeSegment& outwards);
    void AddRoundDot(CPdfPoint center);

    CPdfPoint ToDevice(CPdfPoint user) const { return m_state.ctm.Transform(user); }
    TVertex VertexAt(CPdfPoint user) const { return {user, ToDevice(user)}; }

    /// The corner of a segment's end on its left (`side` 1) or right (-1).
    static TVertex Corner(const TVertex& at, const CPdfStrokeSegment& segment, double side)
    {
        return {at.user + segment.offset * side, at.device + segment.deviceOffset * side};
    }

    /// Edges from each device point to the next.
    template <typename... Points>
    void AddEdges(CPdfPoint first, Points... others)
    {
        TPdfCorner from = TPdfCorner::Of(first);
        for (const TPdfCorner to : {TPdfCorner::Of(others)...})
            m_table.AddEdge(std::exchange(from, to), to);
    }

    const CPdfGraphicsState& m_state;
    const double m_halfWidth;
    CPdfEdgeTable& m_table;
    const IPdfCancellationSignal* m_signal;
    const CPdfDashState m_initialDash;
    CPdfDashState m_dash;
    double m_dashesLeft;

    // The subpath so far. Its ends and their segments count once it has a segment.
    bool m_hasSegment = false;
    bool m_isClosed = false;
    TVertex m_start;
    TVertex m_end;
    CPdfStrokeSegment m_first{};
    CPdfStrokeSegment m_last{};
};

TPdfError CStroker::AddNode(TKind kind, const CPdfPoint* points)
{
    PDF_TRY(PdfCheckCancelled(m_signal));
    if (kind == TKind::Move) {
        FinishSubpath();
        return TPdfError::None;
    }

    m_isClosed = kind == TKind::Close;
    if (kind == TKind::Cubic) {
        if (points[0] != points[1] || points[0] != points[2] || points[0] != points[3])
            return AddStrokeCurve({points[0], points[1], points[2], points[3]}, {});
    } else if (const auto segment = GetStrokeSegment(points[0], points[1])) {
        return AddStrokeSegment(VertexAt(points[0]), VertexAt(points[1]), *segment, false);
    }
    if (m_state.lineCap == TPdfLineCap::Round)
        AddRoundDot(points[0]);
    return TPdfError::None;
}

void CStroker::FinishSubpath()
{
    if (!m_hasSegment)
        return;
    if (m_isClosed && m_initialDash.IsOn() && m_dash.WasOn()) {
        AddStrokeJoin(m_start, m_last, m_first, false);
    } else {
        if (m_initialDash.IsOn())
            AddStrokeCap(m_start, m_first.Reversed());
        if (m_dash.WasOn())
            AddStrokeCap(m_end, m_last);
    }
    m_hasSegment = false;
    m_dash = m_initialDash;
}

/// Nothing for a piece without length.
std::optional<CPdfStrokeSegment> CStroker::GetStrokeSegment(CPdfPoint from, CPdfPoint to) const
{
    const CPdfPoint direction = to - from;
    const double length = std::sqrt(direction.LenSq());
    const double reciprocal = 1 / length;
    if (!std::isfinite(reciprocal))
        return std::nullopt;
    const CPdfPoint unit = direction * reciprocal;
    const CPdfPoint offset = CPdfPoint{-unit.y, unit.x} * m_halfWidth;
    const CPdfMatrix& ctm = m_state.ctm;
    const CPdfPoint deviceOffset{ctm.a * offset.x + ctm.c * offset.y, ctm.b * offset.x + ctm.d * offset.y};
    return CPdfStrokeSegment{direction, unit, offset, deviceOffset, length};
}

TPdfError CStroker::AddStrokeSegment(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment,
                                     bool continuesCurve)
{
    if (!m_hasSegment) {
        m_start = from;
        m_first = segment;
    } else if (m_dash.WasOn()) {
        if (m_dash.IsOn())
            AddStrokeJoin(from, m_last, segment, continuesCurve);
        else
            AddStrokeCap(from, m_last);
    }

    if (m_dash.IsSolid())
        AddSides(from, to, segment);
    else
        PDF_TRY(AddDashes(from, to, segment));
    m_hasSegment = true;
    m_end = to;
    m_last = segment;
    return TPdfError::None;
}

/// Leaves a dash that reaches either end of the segment open there, for a join or a cap to close. Dashes that lie
/// wholly outside the clip box are passed over: each is a closed outline of its own, which adds nothing inside.
TPdfError CStroker::AddDashes(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment)
{
    const auto [visibleFrom, visibleTo] = VisibleStretch(from, to, segment);
    const double dashes = m_dash.DashesIn(visibleTo - visibleFrom);
    const bool isAffordable = dashes <= m_dashesLeft && m_dash.DashesIn(segment.length) <= kMaxPassedDashes;
    if (isAffordable)
        m_dashesLeft -= dashes;

    TVertex start = from;
    for (double remaining = segment.length; remaining > 0;) {
        PDF_TRY(PdfCheckCancelled(m_signal));
        if (!isAffordable || m_table.EdgeCount() > kMaxDashedEdges || m_table.CrossingCount() > kMaxDashedCrossings) {
            AddSolidRest(start, to, segment);
            break;
        }
        if (remaining < segment.length) {
            const double done = segment.length - remaining;
            const double skipped = m_dash.SkipEntries(done < visibleFrom ? visibleFrom - done
                                                      : done > visibleTo ? remaining
                                                                         : 0);
            if (skipped > 0) {
                remaining -= skipped;
                start = VertexAt(start.user + segment.unit * skipped);
            }
        }
        const bool continuesDash = m_dash.WasOn();
        const double length = m_dash.Advance(remaining);
        remaining -= length;
        const TVertex end = remaining > 0 ? VertexAt(start.user + segment.unit * length) : to;
        if (m_dash.WasOn()) {
            if (!continuesDash)
                AddStrokeCap(start, segment.Reversed());
            AddSides(start, end, segment);
            if (remaining > 0)
                AddStrokeCap(end, segment);
        }
        start = end;
    }
    return TPdfError::None;
}

/// The part of the segment, as distances from its start, whose pen may reach into the clip box. Empty at the end
/// when there is none.
std::pair<double, double> CStroker::VisibleStretch(const TVertex& from, const TVertex& to,
                                                   const CPdfStrokeSegment& segment) const
{
    // Caps and round dots reach no farther than twice the half width from the line; a pixel more allows for rounding.
    const CPdfMatrix& ctm = m_state.ctm;
    const double reach = 2 * m_halfWidth;
    const CPdfPoint margin{reach * (std::abs(ctm.a) + std::abs(ctm.c)) + 1,
                           reach * (std::abs(ctm.b) + std::abs(ctm.d)) + 1};
    const TPdfPixelBox& clip = m_table.Clip();
    const CPdfPoint low{clip.x0 - margin.x, clip.y0 - margin.y};
    const CPdfPoint high{clip.x1 + margin.x, clip.y1 + margin.y};

    // The line from `from` to `to` enters the box at `first` and leaves it at `last`, as parts of its length.
    double first = 0;
    double last = 1;
    const CPdfPoint direction = to.device - from.device;
    for (const auto [start, step, lowest, highest] : {std::array{from.device.x, direction.x, low.x, high.x},
                                                      std::array{from.device.y, direction.y, low.y, high.y}}) {
        if (step == 0) {
            if (start < lowest || start > highest)
                return {segment.length, segment.length};
            continue;
        }
        const double enter = (lowest - start) / step;
        const double leave = (highest - start) / step;
        first = std::max(first, std::min(enter, leave));
        last = std::min(last, std::max(enter, leave));
    }
    if (!(first <= last))
        return {segment.length, segment.length};
    return {first * segment.length, last * segment.length};
}

void CStroker::AddSolidRest(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment)
{
    if (!m_dash.WasOn() || !m_dash.IsOn())
        AddStrokeCap(from, segment.Reversed());
    AddSides(from, to, segment);
    m_dash.AdvanceSolid();
}

TPdfError CStroker::AddStrokeCurve(const CPdfRasterCubic& curve, TCurvePiece piece)
{
    const CPdfRasterCubic device{ToDevice(curve.p0), ToDevice(curve.p1), ToDevice(curve.p2), ToDevice(curve.p3)};
    if (device.IsFlat() || piece.depth >= kMaxCurveDepth) {
        const auto chord = GetStrokeSegment(curve.p0, curve.p3);
        if (chord && (piece.depth > kTangentDepth || FollowsTangents(curve, *chord)))
            return AddStrokeSegment({curve.p0, device.p0}, {curve.p3, device.p3}, *chord, piece.continuesCurve);
        if (!chord && std::exchange(piece.seenDegenerate, true))
            return TPdfError::None;
    }

    const auto [first, second] = curve.Halves();
    ++piece.depth;
    PDF_TRY(AddStrokeCurve(first, piece));
    piece.continuesCurve = true;
    return AddStrokeCurve(second, piece);
}

/// Whether the stroke's sides at both ends of the curve lie within a pixel of those of its chord.
bool CStroker::FollowsTangents(const CPdfRasterCubic& curve, const CPdfStrokeSegment& chord) const
{
    const auto isNearChord = [&](const CPdfStrokeSegment& tangent) {
        const CPdfPoint difference = tangent.deviceOffset - chord.deviceOffset;
        return std::abs(difference.x) + std::abs(difference.y) < 1;
    };
    const auto start = GetStrokeSegment(curve.p0, curve.p1 == curve.p0 ? curve.p2 : curve.p1);
    if (!start || !isNearChord(*start))
        return !start;
    const auto end = GetStrokeSegment(curve.p2 == curve.p3 ? curve.p1 : curve.p2, curve.p3);
    return !end || isNearChord(*end);
}

void CStroker::AddSides(const TVertex& from, const TVertex& to, const CPdfStrokeSegment& segment)
{
    AddEdges(from.device + segment.deviceOffset, to.device + segment.deviceOffset);
    AddEdges(to.device - segment.deviceOffset, from.device - segment.deviceOffset);
}

void CStroker::AddStrokeJoin(const TVertex& at, const CPdfStrokeSegment& before, const CPdfStrokeSegment& after,
                             bool insideCurve)
{
    AddEdges(at.device + before.deviceOffset, at.device - before.deviceOffset);
    AddEdges(at.device - after.deviceOffset, at.device + after.deviceOffset);

    const bool opensLeft = Cross(after.direction, before.direction) > 0;
    const auto sideOf = [&](double outwards) {
        const double side = opensLeft ? outwards : -outwards;
        const TVertex ending = Corner(at, before, side);
        const TVertex starting = Corner(at, after, side);
        const CPdfPoint onwards = before.direction * outwards;
        const CPdfPoint backwards = after.direction * -outwards;
        return opensLeft ? TJoinSide{ending, starting, onwards, backwards}
                         : TJoinSide{starting, ending, backwards, onwards};
    };

    const TJoinSide outer = sideOf(1);
    if (insideCurve)
        AddRoundJoinArc(at, sideOf(-1));
    if (insideCurve || m_state.lineJoin == TPdfLineJoin::Round) {
        // Where the path turns right back there is no middle between the corners, and the join is a half disc.
        if (!AddRoundJoinArc(at, outer) && Dot(outer.firstTangent, outer.secondTangent) >= 0) {
            const CPdfPoint reach = before.unit * (kArcFactor * m_halfWidth);
            m_table.AddCubic({outer.first.device, ToDevice(outer.first.user + reach),
                              ToDevice(outer.second.user + reach), outer.second.device});
            AddEdges(outer.second.device, outer.first.device);
        }
    } else if (m_state.lineJoin == TPdfLineJoin::Bevel) {
        AddEdges(outer.first.device, outer.second.device, at.device, outer.first.device);
    } else {
        AddMiterJoin(at, outer);
    }
}

/// False, with nothing added, when the segments are parallel.
bool CStroker::AddRoundJoinArc(const TVertex& at, const TJoinSide& side)
{
    const CPdfPoint middle = (side.first.user + side.second.user) * 0.5 - at.user;
    const double alongFirst = Dot(middle, side.firstTangent);
    const double alongSecond = Dot(middle, side.secondTangent);

    // For parallel segments both products are mere rounding noise, which would throw the control points far out.
    constexpr double kParallel = 1e-14;
    const double sine = Cross(side.firstTangent, side.secondTangent);
    if (alongFirst == 0 || alongSecond == 0 ||
        sine * sine <= kParallel * side.firstTangent.LenSq() * side.secondTangent.LenSq())
        return false;

    const double distance = std::sqrt(middle.LenSq());
    const double bulge = kArcFactor * distance * (m_halfWidth - distance);
    m_table.AddCubic({side.first.device, ToDevice(side.first.user + side.firstTangent * (bulge / alongFirst)),
                      ToDevice(side.second.user + side.secondTangent * (bulge / alongSecond)), side.second.device});
    AddEdges(side.second.device, at.device, side.first.device);
    return true;
}

void CStroker::AddMiterJoin(const TVertex& at, const TJoinSide& side)
{
    const double sine = Cross(side.firstTangent, side.secondTangent);
    const CPdfPoint gap = side.second.user - side.first.user;
    const double alongFirst = Cross(gap, side.secondTangent) / sine;
    const double alongSecond = Cross(gap, side.firstTangent) / sine;
    if (sine == 0 || !(alongFirst >= 0 && alongSecond >= 0))
        return;

    const CPdfPoint tip = side.first.user + side.firstTangent * alongFirst;
    const double limit = m_state.miterLimit * 2 * m_halfWidth;
    if (4 * (tip - at.user).LenSq() > limit * limit)
        AddEdges(side.first.device, side.second.device, at.device, side.first.device);
    else
        AddEdges(side.first.device, ToDevice(tip), side.second.device, at.device, side.first.device);
}

void CStroker::AddStrokeCap(const TVertex& at, const CPdfStrokeSegment& outwards)
{
    const CPdfPoint left = at.device + outwards.deviceOffset;
    const CPdfPoint right = at.device - outwards.deviceOffset;
    const bool isRound = m_state.lineCap == TPdfLineCap::Round;
    if (!isRound && m_state.lineCap != TPdfLineCap::Square)
        return AddEdges(left, right);

    const CPdfPoint ahead = at.user + outwards.unit * (isRound ? kArcFactor * m_halfWidth : m_halfWidth);
    const CPdfPoint aheadLeft = ToDevice(ahead + outwards.offset);
    const CPdfPoint aheadRight = ToDevice(ahead - outwards.offset);
    if (isRound)
        m_table.AddCubic({left, aheadLeft, aheadRight, right});
    else
        AddEdges(left, aheadLeft, aheadRight, right);
}

void CStroker::AddRoundDot(CPdfPoint center)
{
    for (const double side : {-1.0, 1.0}) {
        const CPdfPoint radius{0, side * m_halfWidth};
        const CPdfPoint reach{side * kArcFactor * m_halfWidth, 0};
        m_table.AddCubic({ToDevice(center + radius), ToDevice(center + radius + reach),
                          ToDevice(center - radius + reach), ToDevice(center - radius)});
    }
}

}  // namespace

TPdfError PdfAddStrokeEdges(const CPdfRasterPath& path, const CPdfGraphicsState& state, CPdfEdgeTable& table,
                            double& pageDashesLeft, const IPdfCancellationSignal* signal)
{
    const double dashesLeft = std::min(kMaxDashes, pageDashesLeft);
    CStroker stroker(state, table, signal, dashesLeft);
    const TPdfError result = stroker.Stroke(path);
    pageDashesLeft -= dashesLeft - stroker.DashesLeft();
    return result;
}
