/*
 * Builds the table mode's 24 curve tables as constant expressions and exports them through
 * StageCurveTables. A table's header passes through TableAnchors (eight anchor values) and
 * MonotoneSlopes (one slope per anchor). MakeTable then evaluates a cubic Hermite segment between
 * neighbouring anchors for every entry and fills in the range and index scale. Because kTables is
 * constexpr, none of this arithmetic runs at run time.
 */
#include "dsp/curves/StageCurveTables.h"

// The curves are built at compile time: a monotone cubic (Fritsch-Carlson) through a few
// anchor values per table. Table 0 is anchored at eight entries; every other table takes
// table 0's shape on each half (entries 0..1000 and 1000..2000), rescaled to its own first,
// middle and last entries. Tables come in pairs with the same first entry; the second of a
// pair sits higher towards the end and has a low-pass cutoff 1 / 3.67647 of the first's.

namespace {

// The three values land in the table exactly, because TableAnchors writes them over anchors 0, 5
// and 7 after rescaling.
struct TableHeader {
    float range;     // inputs span -range .. +range
    float lowPassHz; // Hz
    double first;    // entry 0
    double middle;   // entry 1000 (input 0)
    double last;     // entry 2000
};

// Indexed by table number. Each even/odd pair shares its range and first entry; tables 0 to 11
// span ±5 and tables 12 to 23 span ±42.
constexpr TableHeader kHeaders[kStageCurveTableCount] = {
    {5.0f, 16264.86328125f, 338.496826171875, 133.59596252441406, 106.65428924560547},
    {5.0f, 4424.04296875f, 338.496826171875, 142.27621459960938, 118.52923583984375},
    {5.0f, 31628.56640625f, 238.03916931152344, 77.8363265991211, 64.79106140136719},
    {5.0f, 8602.9697265625f, 238.03916931152344, 82.11223602294922, 70.50033569335938},
    {5.0f, 16367.2294921875f, 255.07992553710938, 58.90088653564453, 40.121131896972656},
    {5.0f, 4451.88671875f, 255.07992553710938, 65.1094741821289, 48.24699783325195},
    {5.0f, 23405.138671875f, 339.7568359375, 159.9130859375, 135.5910186767578},
    {5.0f, 6366.19775390625f, 339.7568359375, 167.7347869873047, 146.3292694091797},
    {5.0f, 19343.08984375f, 244.1066131591797, 54.633514404296875, 32.724876403808594},
    {5.0f, 5261.3203125f, 244.1066131591797, 61.630916595458984, 42.28010177612305},
    {5.0f, 20352.294921875f, 339.8771667480469, 160.4580535888672, 135.28421020507812},
    {5.0f, 5535.82421875f, 339.8771667480469, 168.5515594482422, 146.40040588378906},
    {42.0f, 19834.86328125f, 380.27667236328125, 150.06304931640625, 146.0067901611328},
    {42.0f, 5395.0830078125f, 380.27667236328125, 150.81935119628906, 147.0545196533203},
    {42.0f, 13223.2421875f, 413.5527038574219, 118.62718963623047, 113.13723754882812},
    {42.0f, 3596.721923828125f, 413.5527038574219, 119.65730285644531, 114.54936981201172},
    {42.0f, 27535.45703125f, 467.5827331542969, 165.77333068847656, 156.54876708984375},
    {42.0f, 7489.64453125f, 467.5827331542969, 167.495361328125, 158.92926025390625},
    {42.0f, 20897.4453125f, 352.51287841796875, 110.8333969116211, 107.01649475097656},
    {42.0f, 5684.10498046875f, 352.51287841796875, 111.5478744506836, 107.99992370605469},
    {42.0f, 15297.4765625f, 332.6537170410156, 104.18257141113281, 99.89590454101562},
    {42.0f, 4160.91357421875f, 332.6537170410156, 104.98197937011719, 101.00292205810547},
    {42.0f, 13528.9814453125f, 345.98687744140625, 61.45591735839844, 55.59754943847656},
    {42.0f, 3679.883056640625f, 345.98687744140625, 62.5518913269043, 57.1061897277832},
};

constexpr int kAnchorCount = 8;
// Entry 1000 of 2001; since the range is symmetric, this entry sits at input 0.
constexpr int kMiddleEntry = (kStageCurveValueCount - 1) / 2;
// The entries must rise strictly, because MonotoneSlopes and MakeTable divide by the gap between
// neighbours. kMiddleEntry must stay at index 5, which TableAnchors treats as the middle.
constexpr int kAnchorEntries[kAnchorCount] = {0,   250,          500,  758,
                                              759, kMiddleEntry, 1500, kStageCurveValueCount - 1};
// Table 0 at those entries (inputs -5, -3.75, -2.5, -1.21, -1.205, 0, 2.5, 5).
constexpr double kTable0Anchors[kAnchorCount] = {338.496826171875,   323.3619384765625,  275.3536071777344,
                                                 198.85450744628906, 198.52261352539062, 133.59596252441406,
                                                 112.99665069580078, 106.65428924560547};

// Zero maps to 0, so a flat secant matches neither a rising nor a falling one.
constexpr double Sign(double v) {
    return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}
constexpr double Abs(double v) {
    return v < 0.0 ? -v : v;
}

// Anchor values of one table: table 0's own, or table 0's shape per half rescaled so that
// the first, middle and last entries are the table's.
constexpr void TableAnchors(int index, double (&y)[kAnchorCount]) {
    // Example, table 1 at anchor 2: table 0's 275.35 lies 0.6918 of the way from its middle 133.60
    // to its first 338.50. Table 1 therefore gets 142.28 + 0.6918 × (338.50 − 142.28) ≈ 278.03.
    const TableHeader& h = kHeaders[index];
    const double f0 = kTable0Anchors[0], m0 = kTable0Anchors[5], l0 = kTable0Anchors[kAnchorCount - 1];
    for (int a = 0; a < kAnchorCount; ++a) {
        const double v = kTable0Anchors[a];
        if (index == 0)
            y[a] = v;
        else if (kAnchorEntries[a] <= kMiddleEntry)
            y[a] = h.middle + (h.first - h.middle) * ((v - m0) / (f0 - m0));
        else
            y[a] = h.last + (h.middle - h.last) * ((v - l0) / (m0 - l0));
    }
    // The formulas give these values in exact arithmetic; assigning them afterwards stops rounding
    // from moving the fixed entries.
    y[0] = h.first;
    y[5] = h.middle;
    y[kAnchorCount - 1] = h.last;
}

// Fritsch-Carlson slopes (as in PCHIP): the interpolant never leaves the anchors' monotone order.
constexpr void MonotoneSlopes(const double (&y)[kAnchorCount], double (&m)[kAnchorCount]) {
    // Gaps and secants are measured in entries, not input units, to match the entry-based
    // parameter u in MakeTable.
    double h[kAnchorCount - 1] = {};
    double d[kAnchorCount - 1] = {};
    for (int k = 0; k + 1 < kAnchorCount; ++k) {
        h[k] = static_cast<double>(kAnchorEntries[k + 1] - kAnchorEntries[k]);
        d[k] = (y[k + 1] - y[k]) / h[k];
    }
    for (int k = 1; k + 1 < kAnchorCount; ++k) {
        // A sign change, or a zero secant on either side (Sign(0) differs from ±1), gives a flat
        // slope. This also keeps the harmonic mean below from dividing by zero.
        if (Sign(d[k - 1]) != Sign(d[k]) || d[k - 1] == 0.0) {
            m[k] = 0.0;
        } else {
            const double w1 = 2.0 * h[k] + h[k - 1];
            const double w2 = h[k] + 2.0 * h[k - 1];
            // Weighted harmonic mean of the two secants. Table 0 at anchor 1 has gaps 250 and 250
            // and secants −0.0605 and −0.1920, so m = 1500 / (750 / −0.0605 + 750 / −0.1920) ≈
            // −0.0921, which lies between them and nearer the flatter one.
            m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
        }
    }
    // One-sided three-point slope for an end anchor. It is zeroed if it points against the end
    // secant, and capped at three times that secant when the next secant turns.
    auto end = [](double h0, double h1, double d0, double d1) {
        double s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (Sign(s) != Sign(d0))
            s = 0.0;
        else if (Sign(d0) != Sign(d1) && Abs(s) > Abs(3.0 * d0))
            s = 3.0 * d0;
        return s;
    };
    m[0] = end(h[0], h[1], d[0], d[1]);
    constexpr int n = kAnchorCount - 1;
    // For the last anchor, the same rule is mirrored, with the last gap and secant passed first.
    m[n] = end(h[n - 1], h[n - 2], d[n - 1], d[n - 2]);
}

constexpr StageCurveTable MakeTable(int index) {
    StageCurveTable t{};
    const TableHeader& h = kHeaders[index];
    t.minInput = -h.range;
    t.maxInput = h.range;
    t.valueCount = kStageCurveValueCount;
    // 2000 entries over twice the range, computed in float: 200 entries per unit for ±5, and about
    // 23.81 for ±42.
    t.indexScale = static_cast<float>(kStageCurveValueCount - 1) / (t.maxInput - t.minInput);
    t.lowPassHz = h.lowPassHz;

    double y[kAnchorCount] = {};
    double m[kAnchorCount] = {};
    TableAnchors(index, y);
    MonotoneSlopes(y, m);
    int segment = 0;
    for (int e = 0; e < kStageCurveValueCount; ++e) {
        // segment only moves forward as e grows, and an entry equal to an interior anchor starts
        // the next segment with u = 0. The bound stops at segment 6, so entry 2000 is evaluated
        // with u = 1 there instead of reading past the anchors.
        while (segment + 2 < kAnchorCount && e >= kAnchorEntries[segment + 1])
            ++segment;
        const double x0 = kAnchorEntries[segment], x1 = kAnchorEntries[segment + 1];
        const double step = x1 - x0;
        // t = 0 and t = 1 give the anchor values exactly.
        const double u = (static_cast<double>(e) - x0) / step;
        const double u2 = u * u, u3 = u2 * u;
        const double h00 = 2.0 * u3 - 3.0 * u2 + 1.0;
        const double h10 = u3 - 2.0 * u2 + u;
        const double h01 = -2.0 * u3 + 3.0 * u2;
        const double h11 = u3 - u2;
        // Slopes are per entry, so each is multiplied by the segment width to match u's unit span.
        const double v =
            h00 * y[segment] + h10 * step * m[segment] + h01 * y[segment + 1] + h11 * step * m[segment + 1];
        t.values[e] = static_cast<float>(v);
    }
    return t;
}

constexpr StageCurveTable kTables[kStageCurveTableCount] = {
    MakeTable(0),  MakeTable(1),  MakeTable(2),  MakeTable(3),  MakeTable(4),  MakeTable(5),
    MakeTable(6),  MakeTable(7),  MakeTable(8),  MakeTable(9),  MakeTable(10), MakeTable(11),
    MakeTable(12), MakeTable(13), MakeTable(14), MakeTable(15), MakeTable(16), MakeTable(17),
    MakeTable(18), MakeTable(19), MakeTable(20), MakeTable(21), MakeTable(22), MakeTable(23),
};

} // namespace

// kTables has internal linkage, so other files reach the tables only through these pointers;
// element i is table i.
const StageCurveTable* const StageCurveTables[kStageCurveTableCount] = {
    &kTables[0],  &kTables[1],  &kTables[2],  &kTables[3],  &kTables[4],  &kTables[5],
    &kTables[6],  &kTables[7],  &kTables[8],  &kTables[9],  &kTables[10], &kTables[11],
    &kTables[12], &kTables[13], &kTables[14], &kTables[15], &kTables[16], &kTables[17],
    &kTables[18], &kTables[19], &kTables[20], &kTables[21], &kTables[22], &kTables[23],
};
