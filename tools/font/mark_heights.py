"""Give Arabic marks their height from the glyph itself, not from GPOS.

WebKitGTK (Skia text path, 2.46 and later) draws a horizontal run with x
positions only: the vertical offsets that GPOS mark attachment gives to
harakat are dropped, and the first glyph's offset moves the whole run. A
shadda, tanween or damma then sits at its drawn height, inside the letter
under it, and disappears at text sizes. Chromium and other engines apply
the offsets and are fine.

So the font is changed to need no vertical offset: for every mark and every
anchor height it can be attached to, a copy of the mark raised (or lowered)
by the difference is added (a composite glyph, so outlines and variations
stay those of the mark), with its anchors moved by the same amount. A
contextual substitution in the always-on 'rclt' feature picks that copy
after the glyph it attaches to, so the remaining GPOS offset is zero in
every engine at the default weight; engines that apply GPOS still position
the copy exactly at every weight, since its anchors moved with its outline.
Marks attached to marks (mkmk) are handled the same way, after the first
mark has been replaced.
"""

import unicodedata

from fontTools.otlLib.builder import buildCoverage, buildLookup, buildSingleSubstSubtable
from fontTools.ttLib.tables import otTables
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

MARK_CLASS = 3
# Heights are rounded to this many font units (1/1000 em): a copy serves all
# anchors within half of it, and engines that apply GPOS still add the rest.
STEP = 20
# GPOS lookup types: mark-to-base, mark-to-ligature, mark-to-mark, extension.
MARK_BASE, MARK_LIG, MARK_MARK, EXTENSION = 4, 5, 6, 9
USE_MARK_FILTERING_SET = 0x10


def subtables(lookup):
    for sub in lookup.SubTable:
        yield sub.ExtSubTable if lookup.LookupType == EXTENSION else sub


def attachment_groups(gpos, kinds):
    """(lookup, marks {glyph: anchor y}, bases {glyph: anchor y}) per class of each subtable."""
    groups = []
    for lookup in gpos.LookupList.Lookup:
        for sub in subtables(lookup):
            if sub.LookupType not in kinds:
                continue
            if sub.LookupType == MARK_MARK:
                mark_glyphs, mark_records = sub.Mark1Coverage.glyphs, sub.Mark1Array.MarkRecord
                base_glyphs = sub.Mark2Coverage.glyphs
                base_anchors = [r.Mark2Anchor for r in sub.Mark2Array.Mark2Record]
            elif sub.LookupType == MARK_BASE:
                mark_glyphs, mark_records = sub.MarkCoverage.glyphs, sub.MarkArray.MarkRecord
                base_glyphs = sub.BaseCoverage.glyphs
                base_anchors = [r.BaseAnchor for r in sub.BaseArray.BaseRecord]
            else:
                mark_glyphs, mark_records = sub.MarkCoverage.glyphs, sub.MarkArray.MarkRecord
                base_glyphs = sub.LigatureCoverage.glyphs
                # A mark after a ligature usually belongs to its last component.
                base_anchors = [last_component_anchors(a, sub.ClassCount)
                                for a in sub.LigatureArray.LigatureAttach]
            for cls in range(sub.ClassCount):
                marks = {g: r.MarkAnchor.YCoordinate for g, r in zip(mark_glyphs, mark_records)
                         if r.Class == cls}
                bases = {g: a[cls].YCoordinate for g, a in zip(base_glyphs, base_anchors)
                         if a[cls] is not None}
                if marks and bases:
                    groups.append((lookup, marks, bases))
    return groups


def last_component_anchors(attach, class_count):
    anchors = [None] * class_count
    for component in attach.ComponentRecord:
        for cls, anchor in enumerate(component.LigatureAnchor):
            if anchor is not None:
                anchors[cls] = anchor
    return anchors


class MarkHeights:
    def __init__(self, font):
        self.font = font
        self.gpos = font["GPOS"].table
        self.gsub = font["GSUB"].table
        self.gdef = font["GDEF"].table
        self.variants = {}  # (mark, shift) -> name, in creation order
        self.origin = {}  # variant name -> (mark, shift)

    def variant(self, mark, shift):
        key = (mark, shift)
        if key not in self.variants:
            name = f"{mark}.{'up' if shift > 0 else 'dn'}{abs(shift)}"
            self.variants[key] = name
            self.origin[name] = key
        return self.variants[key]

    def run(self):
        # The variants get their glyph ids only at the end, so rules are
        # collected first.
        self.typed = typed_marks(self.font)
        base_rules = self.rules(attachment_groups(self.gpos, (MARK_BASE, MARK_LIG)), first=True)
        mark_rules = self.rules(attachment_groups(self.gpos, (MARK_MARK,)), first=False)
        self.add_glyphs()
        self.add_positions()
        self.add_substitutions(base_rules + mark_rules)
        return len(self.variants)

    def rules(self, groups, first):
        """[(lookup flag, mark filter: new set's members | existing set's index | None,
        backtrack glyphs, {mark: copy})], one rule per anchor height."""
        rules = []
        for lookup, marks, bases in groups:
            marks = {m: y for m, y in marks.items() if m in self.typed}
            if not first:
                # The marks attached to are typed marks or their raised copies,
                # whose mkmk anchors moved with them.
                bases = {g: y for g, y in bases.items() if g in self.typed}
                for name, (mark, shift) in list(self.origin.items()):
                    if mark in bases:
                        bases[name] = bases[mark] + shift
            heights = {}
            for glyph, y in bases.items():
                heights.setdefault(y, []).append(glyph)
            if first:
                # Find the base as GPOS does: other classes of marks are skipped.
                flag, members = USE_MARK_FILTERING_SET, set(marks)
            else:
                flag, members = lookup.LookupFlag, None
                if flag & USE_MARK_FILTERING_SET:
                    members = lookup.MarkFilteringSet  # index of an existing set
            for y in sorted(heights):
                mapping = {m: self.variant(m, rounded(y - my)) for m, my in sorted(marks.items())
                           if rounded(y - my)}
                if mapping:
                    rules.append((flag, members, sorted(heights[y]), mapping))
        return rules

    def add_glyphs(self):
        font = self.font
        glyf, hmtx = font["glyf"], font["hmtx"]
        classes = self.gdef.GlyphClassDef.classDefs
        sets = self.gdef.MarkGlyphSetsDef.Coverage if self.gdef.MarkGlyphSetsDef else []
        order = list(font.getGlyphOrder())
        for (mark, shift), name in self.variants.items():
            component = GlyphComponent()
            component.glyphName, component.x, component.y, component.flags = mark, 0, shift, 0
            glyph = Glyph()
            glyph.numberOfContours, glyph.components = -1, [component]
            glyf.glyphs[name] = glyph
            hmtx.metrics[name] = hmtx.metrics[mark]
            classes[name] = MARK_CLASS
            for coverage in sets:
                if mark in coverage.glyphs:
                    coverage.glyphs.append(name)
            order.append(name)
        font.setGlyphOrder(order)
        for name in self.variants.values():
            glyf[name].recalcBounds(glyf)

    def add_positions(self):
        """Every copy attaches like its mark, with anchors moved by its shift."""
        for lookup in self.gpos.LookupList.Lookup:
            for sub in subtables(lookup):
                if sub.LookupType == MARK_MARK:
                    self.extend_marks(sub.Mark1Coverage, sub.Mark1Array.MarkRecord)
                    self.extend_mark2(sub)
                elif sub.LookupType in (MARK_BASE, MARK_LIG):
                    self.extend_marks(sub.MarkCoverage, sub.MarkArray.MarkRecord)
        for lookup in self.gpos.LookupList.Lookup:
            for sub in subtables(lookup):
                if sub.LookupType == MARK_MARK:
                    sub.Mark1Array.MarkCount = len(sub.Mark1Array.MarkRecord)
                    sub.Mark2Array.Mark2Count = len(sub.Mark2Array.Mark2Record)
                elif sub.LookupType in (MARK_BASE, MARK_LIG):
                    sub.MarkArray.MarkCount = len(sub.MarkArray.MarkRecord)

    def extend_marks(self, coverage, records):
        index = {g: i for i, g in enumerate(coverage.glyphs)}
        for name, (mark, shift) in self.origin.items():
            if mark in index:
                record = records[index[mark]]
                copy = otTables.MarkRecord()
                copy.Class, copy.MarkAnchor = record.Class, moved(record.MarkAnchor, shift)
                coverage.glyphs.append(name)
                records.append(copy)

    def extend_mark2(self, sub):
        index = {g: i for i, g in enumerate(sub.Mark2Coverage.glyphs)}
        for name, (mark, shift) in self.origin.items():
            if mark in index:
                copy = otTables.Mark2Record()
                copy.Mark2Anchor = [moved(a, shift) for a in sub.Mark2Array.Mark2Record[index[mark]].Mark2Anchor]
                sub.Mark2Coverage.glyphs.append(name)
                sub.Mark2Array.Mark2Record.append(copy)

    def add_substitutions(self, rules):
        glyph_map = self.font.getReverseGlyphMap()
        lookups = self.gsub.LookupList.Lookup
        sets = self.gdef.MarkGlyphSetsDef.Coverage
        filter_sets, singles = {}, {}
        chains = []  # one chain lookup per (flag, filter set), in rule order
        for flag, members, backtrack, mapping in rules:
            if isinstance(members, set):
                key = frozenset(members | {v for m, v in self.variants.items() if m[0] in members})
                if key not in filter_sets:
                    sets.append(buildCoverage(key, glyph_map))
                    filter_sets[key] = len(sets) - 1
                filter_set = filter_sets[key]
            else:
                filter_set = members
            key = tuple(sorted(mapping.items()))
            if key not in singles:  # many heights share a mapping
                lookups.append(buildLookup([buildSingleSubstSubtable(mapping)]))
                singles[key] = len(lookups) - 1
            single = singles[key]
            sub = otTables.ChainContextSubst()
            sub.Format = 3
            sub.BacktrackGlyphCount, sub.BacktrackCoverage = 1, [buildCoverage(backtrack, glyph_map)]
            sub.InputGlyphCount, sub.InputCoverage = 1, [buildCoverage(mapping, glyph_map)]
            sub.LookAheadGlyphCount, sub.LookAheadCoverage = 0, []
            record = otTables.SubstLookupRecord()
            record.SequenceIndex, record.LookupListIndex = 0, single
            sub.SubstCount, sub.SubstLookupRecord = 1, [record]
            if not chains or chains[-1][0] != (flag, filter_set):
                chains.append(((flag, filter_set), []))
            chains[-1][1].append(sub)
        feature_lookups = []
        for (flag, filter_set), subs in chains:
            lookups.append(buildLookup(subs, flags=flag, markFilterSet=filter_set))
            feature_lookups.append(len(lookups) - 1)
        self.gsub.LookupList.LookupCount = len(lookups)
        self.gdef.MarkGlyphSetsDef.MarkSetCount = len(sets)
        add_feature(self.gsub, "rclt", feature_lookups)


def rounded(shift):
    return int(round(shift / STEP)) * STEP


def typed_marks(font):
    """Mark glyphs that text can produce: those of the cmap's combining
    characters (harakat, hamza above...) and the ligatures the font makes of
    them. Dots used as parts of letters, or as spacing symbols, need none."""
    classes = font["GDEF"].table.GlyphClassDef.classDefs
    marks = {g for c, g in font.getBestCmap().items()
             if classes.get(g) == MARK_CLASS and unicodedata.category(chr(c)) == "Mn"}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            sub = sub.ExtSubTable if lookup.LookupType == 7 else sub
            if sub.LookupType != 4:
                continue
            for first, ligatures in sub.ligatures.items():
                for lig in ligatures:
                    if classes.get(lig.LigGlyph) == MARK_CLASS:
                        marks.add(lig.LigGlyph)
    return marks


def moved(anchor, shift):
    copy = otTables.Anchor()
    copy.__dict__.update(anchor.__dict__)
    copy.YCoordinate = anchor.YCoordinate + shift
    return copy


def add_feature(table, tag, lookup_indices):
    """Add a feature used by every script and language system of the table."""
    record = otTables.FeatureRecord()
    record.FeatureTag = tag
    record.Feature = otTables.Feature()
    record.Feature.FeatureParams = None
    record.Feature.LookupListIndex = lookup_indices
    record.Feature.LookupCount = len(lookup_indices)
    table.FeatureList.FeatureRecord.append(record)
    table.FeatureList.FeatureCount = len(table.FeatureList.FeatureRecord)
    index = len(table.FeatureList.FeatureRecord) - 1
    for script in table.ScriptList.ScriptRecord:
        systems = [script.Script.DefaultLangSys] + [r.LangSys for r in script.Script.LangSysRecord]
        for system in filter(None, systems):
            system.FeatureIndex.append(index)
            system.FeatureCount = len(system.FeatureIndex)


def bake_mark_heights(font):
    """Add raised copies of the marks and the rules that use them; returns how many."""
    return MarkHeights(font).run()
