#pragma once

// Every threshold of the text layout, in one place, and beside them those
// by which the rewriters read the glyphs they place anew and the gaps they
// keep, the operand line model reads line origins, the cell aligner keeps
// cells aligned and the edit check reads a rewrite back (their sections
// below say so). Lengths are fractions of the font size in page units (an
// "em"), measured along or across the baseline of the text they compare;
// where two glyphs of different sizes meet, the larger size counts, unless
// a section says otherwise.

namespace Vorn::Pagewright::Engine::LayoutThresholds {

// ---- Lines ----
// Baselines whose directions differ by less than this angle (the cosine of
// about 2 degrees) can hold one line.
inline constexpr double kSameDirectionCos = 0.9994;
// A glyph whose origin lies within this distance across the line's baseline
// is on that line (superscripts and subscripts set by a small rise stay on
// it; the next line of a paragraph, at least about 1 em away, does not).
inline constexpr double kSameBaselineEm = 0.35;

// ---- Words ----
// A gap between two glyph boxes on a line, whatever made it (a space glyph,
// a TJ number, Td or Tm, Tc or Tw), is a word break from this size on.
// Kerning inside words stays well below it; the narrowest word spaces of
// justified text stay above it.
inline constexpr double kWordGapEm = 0.15;
// ... or from this fraction of the font's own space width, when that is
// smaller (fonts with narrow spaces).
inline constexpr double kWordGapOfSpace = 0.5;
// A gap of more than this, backwards (glyph boxes overlapping), also breaks
// a word: a second text drawn over the first.
inline constexpr double kOverlapBreakEm = 0.3;
// A glyph drawn again with the same text within these distances (along and
// across the line) of the first is a duplicate (fake bold, drop shadows):
// it belongs to the first one's word and adds no text.
inline constexpr double kDuplicateAlongEm = 0.1;
inline constexpr double kDuplicateAcrossEm = 0.2;

// ---- Letter spacing (tracked words) ----
// A gap that agrees within kTrackSpreadEm with a neighbouring gap between
// glyphs of the same font and size, both at most kTrackMaxEm either way, is
// spacing between letters (Tc, tracking kerns, a letter-spaced style): it
// and the gaps beside it are measured from that spacing, so that tracked
// letters read as one word and a word gap is the word-gap size wider than
// the spacing. A wider spacing reads as word spaces between single letters.
inline constexpr double kTrackSpreadEm = 0.06;
inline constexpr double kTrackMaxEm = 0.3;
// Spacing between letters shows in at least this many agreeing gaps in a
// row (four letters); two word spaces beside a one-letter word agree too.
inline constexpr int kTrackMinGaps = 3;

// ---- Cells ----
// A gap of this size or more along a line ends a cell: the text after it
// is another cell of the row (table columns, a tab stop, the gutter between
// columns on the same baseline).
inline constexpr double kCellGapEm = 2.0;

// ---- Blocks and columns ----
// A line piece continues the block of the piece above it when their
// baselines lie at most this far apart and their extents along the line
// overlap.
inline constexpr double kBlockLineSpacingEm = 1.8;
// Two lines that each are one cell of a row of several (a table row) are
// of one block only up to this spacing: rows set further apart are read
// row by row, each cell a block of its own.
inline constexpr double kCellRowSpacingEm = 1.5;
// Sizes of two lines of one block differ by at most this ratio.
inline constexpr double kBlockSizeRatio = 1.5;
// Once a block has two rows, a line set more than kBlockSpacingGrowth times
// their spacing below its last row, and more than kBlockSpacingStepEm (of
// the smaller size) further than that spacing, begins another block: the
// next cell down a table column, the paragraph after a gap.
inline constexpr double kBlockSpacingGrowth = 1.25;
inline constexpr double kBlockSpacingStepEm = 0.3;
// A gutter between columns is at least kWideGutterEm wide between blocks,
// and at least kGutterEm wide (a 6 pt column gap beside 8 pt text, as tight
// timetables set them; a monospaced font's word space, 0.6 em, stays below
// it, so that a listing whose words line up on the grid is no table) on a
// row of text where at least kGutterRows of the two rows above and the two
// below agree: by a gap ending at the same edge within kGutterEdgeEm (the
// left edge of the column after it; the wide word spaces of justified lines
// end where their words happen to start), or, for a gap of kWideGutterEm or
// more, by such a wide gap over the same stretch (at least half as wide).
// Such a gap ends a cell however narrow.
inline constexpr double kGutterEm = 0.65;
inline constexpr double kWideGutterEm = 1.0;
inline constexpr double kGutterEdgeEm = 0.05;
// A wide gap of another row agrees with a wide gap only when it is at most
// this many times as wide: the white after a short line of one column runs
// on to the next column, over the wide word spaces of justified lines beside
// it, and is no gutter of theirs.
inline constexpr double kGutterWidthRatio = 4.0;
inline constexpr int kGutterRows = 2;

// ---- Room along a line (how far a changed text may run) ----
// A straight path edge bounds the cells of the lines it crosses when it
// runs across them (it moves at most kRuleSlant along the line, in page
// units) and spans the point kRuleCrossEm above their baseline (the middle
// of lower-case letters). Only edges further than kRuleAhead past the start
// of the text count: a cell's own left rule does not end it.
inline constexpr double kRuleSlant = 0.5;
inline constexpr double kRuleCrossEm = 0.3;
inline constexpr double kRuleAhead = 0.5;
// Text of another operator that starts up to this far before the old end of
// a changed text (kerned into its last glyph) is still text after it.
inline constexpr double kRoomBehindEm = 0.1;
// A changed text keeps about kRoomGutterEm clear of the next cell (never
// more than it kept before, never less than kRoomLeastGutterEm nor
// kRoomLeastGutter page units), and kRoomWordSpaceEm clear of the next word
// of its own cell.
inline constexpr double kRoomGutterEm = 1.0;
inline constexpr double kRoomLeastGutterEm = 0.2;
inline constexpr double kRoomLeastGutter = 1.0;
inline constexpr double kRoomWordSpaceEm = 0.25;
// A text whose fitting may grow up to the next text on its line (in any
// cell: TextRoom::TextAfter) stops this many page units short of it.
inline constexpr double kNextTextClear = 2.0;

// ---- Boxes ----
// A glyph's box reaches this far below and above its baseline.
inline constexpr double kDescentEm = 0.2;
inline constexpr double kAscentEm = 0.85;
// A glyph whose font gives no widths is this wide.
inline constexpr double kUnknownWidthEm = 0.5;

// ---- Glyphs a rewrite places anew ----
// A rewrite measures the glyphs it shows itself: the layout was read before
// the edit and does not know them. Gaps are along the baseline of the glyph
// before, in ems of the font size the rewrite measures the pair by (mostly
// the smaller of the two), and its rules keep some margin above the
// layout's so that the words it writes read as words to any reader.
// A glyph whose origin lies further than this across the baseline of the
// glyph before (page units) is on another line.
inline constexpr double kPlacedOffLine = 0.5;
// A gap of this size or more between placed glyphs parts two words; where
// the old words met at a gap, the new ones keep at least this much.
inline constexpr double kPlacedWordGapEm = 0.2;
// A gap wider than kPlacedCellGapEm, or a move back by more than
// kPlacedBackEm, ends the text the placed glyphs may move: what follows is
// another cell (in TJ numbers: 3000 and 250 thousandths of an em).
inline constexpr double kPlacedCellGapEm = 3.0;
inline constexpr double kPlacedBackEm = 0.25;
// A gap of this size or more between placed words is a column's gap (a
// table's cells on one baseline), not a word space of a justified line.
inline constexpr double kPlacedColumnGapEm = 1.0;
// A word spacing (Tw) above this widens each space to a column gap: the
// cells of a table row, not the words of a justified line.
inline constexpr double kCellWordSpacingEm = 0.75;

// ---- Lines of the operand model ----
// Edits that move positioning operands (the tail shift after a changed
// text, closing up column gaps, the lines of a match across operators)
// follow line origins through Tm, Td, TD and BT in text space, without the
// glyphs. Two origins are on one line when their y differ by less than this
// (text space units).
inline constexpr double kOperandSameLine = 0.5;
// Text a later operator shows more than this past where narrowed text
// ended (ems of its font size, scaled by Tz and the text matrix) is in
// another column: the gap before it is a column's.
inline constexpr double kOperandColumnGapEm = 1.2;
// Closing up a narrowed text's gaps: text shown up to kStartSlack (text
// space units) before where the narrowed text began still counts with it;
// narrowing up to kLeastNarrowing is ignored.
inline constexpr double kStartSlack = 0.5;
inline constexpr double kLeastNarrowing = 0.75;
// Keeping a narrowed line's alignment, in text space units divided by the
// line's scale: the least width of a line compared with, the reach of a
// shared edge, the reach of a shared middle, and the least margin of a
// centred or right-aligned line. Smaller alignment moves than
// kLeastAlignShift are not made.
inline constexpr double kLeastLineWidth = 20;
inline constexpr double kEdgeReach = 1.5;
inline constexpr double kMiddleReach = 8;
inline constexpr double kLeastMargin = 25;
inline constexpr double kLeastAlignShift = 0.5;

// ---- Cells the cell aligner keeps aligned ----
// A gap along a line whose white beyond the space glyphs drawn in it (their
// own widths) is wider than kColumnGapEm (ems of the larger glyph; made by a
// TJ number, a word space Tw widens, Td or Tm) parts two cells of a table's
// columns (DrawnCell), though a reader reads on across it: the columns of
// a table with right-aligned amounts may come closer than a cell gap, and
// the word spaces of justified lines stay below it.
inline constexpr double kColumnGapEm = 1.0;
// The aligner takes those cells, also parted where rules cross a line.
// Edges of two cells within kAlignSharedEdge
// (page units) are one edge of their column; a cell whose text moves keeps
// max(kAlignLeastGutter page units, kAlignGutterEm) clear of its neighbours
// and rules (never more than it kept as drawn); moves smaller than
// kAlignLeastMove (page units) are not made.
inline constexpr double kAlignSharedEdge = 0.5;
inline constexpr double kAlignGutterEm = 0.25;
inline constexpr double kAlignLeastGutter = 1.0;
inline constexpr double kAlignLeastMove = 0.05;
// A text ends at the right edge of a justified block when at least
// kAlignSharedEndCells cells of the page (its own among them) end within
// kAlignSharedEnd page units of where it ends.
inline constexpr double kAlignSharedEnd = 1.0;
inline constexpr int kAlignSharedEndCells = 3;

// ---- The page ----
// Text that grows or moves along its line keeps this far (page units)
// inside the page's right edge.
inline constexpr double kPageRightMargin = 36;
// A stream drawn without its page (a form on its own) is taken to be on a
// page this wide.
inline constexpr double kUnknownPageWidth = 612;
// Where the CTM scales x by no more than kLeastPageScale or by
// kLargestPageScale or more, the page's edge says nothing about the room of
// a line in its own units: the stream's own text bounds it instead.
inline constexpr double kLeastPageScale = 0.05;
inline constexpr double kLargestPageScale = 20;

// ---- Gaps a rewrite keeps between the words it places ----
// A word gap shrinks to no less than kShrunkGapEm, nor below half its
// width: it still reads as a word space. On a line that must keep its right
// end (a justified one) a gap gives more, down to kTightGapEm: still above a
// word break. What such a line's gaps cannot take tracks its changed words
// in: by at most kMostTrackEm a glyph, and never narrower than
// minHorizontalScale would draw them.
inline constexpr double kShrunkGapEm = 0.25;
inline constexpr double kTightGapEm = 0.22;
inline constexpr double kMostTrackEm = 0.03;
// A word gap of a justified line widens to no more than this to take what
// a narrower text leaves.
inline constexpr double kWidenedGapEm = 0.6;
// A narrower text pulls the rest of its segment only when it is this much
// narrower: less (a kerning pair the new word lacks) stays in the gap.
inline constexpr double kMinPullEm = 0.02;
// Old words whose drawn width differs from their measured one by no more
// than this share (kerning) stood as their font measures them.
inline constexpr double kPlacedAsMeasured = 0.1;

// ---- Reading a rewrite back (the edit check) ----
// The check lays the rewritten stream out again and reads it against the
// stream as drawn. Lengths in page units unless they end in Em.
// A kept glyph that shifts less than this has not moved.
inline constexpr double kMoveTolerance = 0.3;
// New text may pass the page's edge, or reach into the next text of its
// row, by this much.
inline constexpr double kEdgeTolerance = 1.0;
// New text may end past the farthest end of its column's lines by this many
// ems: the edge of a ragged column is no rule, its lines end about a word
// apart anyway.
inline constexpr double kColumnSlackEm = 1.0;
// Two boxes overlap when they share kOverlapAcross of the lower one's
// height and kOverlapAlong of the narrower one's width (and at least
// kOverlapLeast); neighbours in one word share up to kNeighbourShare of it
// (kerning).
inline constexpr double kOverlapAcross = 0.3;
inline constexpr double kOverlapAlong = 0.25;
inline constexpr double kOverlapLeast = 1.0;
inline constexpr double kNeighbourShare = 0.5;
// Two glyphs at least this far apart are two words, whatever the reading
// of the line's gaps made of them.
inline constexpr double kSpacedJoinEm = 0.2;
// How far kerning draws two letters together.
inline constexpr double kKerningEm = 0.2;
// A row's next text lies within this share of an em of the line's baseline.
inline constexpr double kRowBandEm = 0.5;
// Glyphs whose sizes differ by more than this share are of two sizes.
inline constexpr double kSizeShare = 0.02;

// ---- Backgrounds that move with a reflowed line ----
// A rectangle at most kBackgroundHeightEm font sizes high can be a line's
// background, when it lies within kBaselineReachEm font sizes of one of the
// block's baselines.
inline constexpr double kBackgroundHeightEm = 1.6;
inline constexpr double kBaselineReachEm = 2;

}  // namespace Vorn::Pagewright::Engine::LayoutThresholds
