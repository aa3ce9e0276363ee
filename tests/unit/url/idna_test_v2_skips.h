// IdnaTestV2.json cases skipped by url_parser_test.cpp, each with its reason.
//
// The data follows UTS #46 for Unicode 15.1 and later, whose mapping table was derived anew
// (IDNA2008's exclusions dropped, U+1E9E mapped to U+00DF, Georgian capitals mapped, more code
// points ignored). ICU 72, used by this library and by WebKitGTK on this system, has the
// Unicode 15.0 table, so these inputs give another result. Running new URL() in the engine
// on every input of the file gives this parser's result for each case below: skipping them
// keeps the host checks in step with the browser engine.
#pragma once

#include <map>
#include <string>

inline const char* const kIcu72 =
    "ICU 72 has the Unicode 15.0 UTS #46 table; WebKitGTK here agrees with this parser";

inline const std::map<std::string, std::string, std::less<>> kIdnaTestV2Skips = {
    {"", "the empty input makes \"https:///x\", whose host is \"x\" (WPT's harness skips it too)"},
    {"FA\u1E9E.de", kIcu72},  // expected xn--fa-hia.de
    {"FA\u1E9E.DE", kIcu72},  // expected xn--fa-hia.de
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF",
     kIcu72},  // expected xn--snl253bgitxhzwu2arn60c
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0",
     kIcu72},  // expected xn--jbf911clb.xn----p9j493ivi4l
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", kIcu72},  // expected xn--jbf911clb.xn----p9j493ivi4l
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", kIcu72},  // expected xn--de6h.xn--37e857h
    {"\U0001E925\U000E016E.\u1844\u10AE", kIcu72},  // expected xn--de6h.xn--37e857h
    {"\U0001E903\U000E016E.\u1844\u10AE", kIcu72},  // expected xn--de6h.xn--37e857h
    {"\U0001E903.\u1844\u10AE", kIcu72},  // expected xn--de6h.xn--37e857h
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", kIcu72},  // expected xn--de6h.xn--37e857h
    {"\U0001E925.\u1844\u10AE", kIcu72},  // expected xn--de6h.xn--37e857h
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", kIcu72},  // expected xn--zca.xn--lgd921mvv0m
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", kIcu72},  // expected xn--zca.xn--lgd921mvv0m
    {"SS\u3002\U000102F3\u10AC\u0FB8", kIcu72},  // expected ss.xn--lgd921mvv0m
    {"Ss\u3002\U000102F3\u10AC\u0FB8", kIcu72},  // expected ss.xn--lgd921mvv0m
    {"SS.\U000102F3\u10AC\u0FB8", kIcu72},  // expected ss.xn--lgd921mvv0m
    {"Ss.\U000102F3\u10AC\u0FB8", kIcu72},  // expected ss.xn--lgd921mvv0m
    {"SS\uFF61\U000102F3\u10AC\u0FB8", kIcu72},  // expected ss.xn--lgd921mvv0m
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", kIcu72},  // expected ss.xn--lgd921mvv0m
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A",
     kIcu72},  // expected xn--ilj2659d.xn--5-dug9054m
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", kIcu72},  // expected xn--ilj2659d.xn--5-dug9054m
    {"\u10BA\U000102F8.5\uD7F6\u103A", kIcu72},  // expected xn--ilj2659d.xn--5-dug9054m
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", kIcu72},  // expected xn--fc9a.xn----qmg097k469k
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", kIcu72},  // expected xn--fc9a.xn----qmg097k469k
    {"\u2132\u17D2.=\u0338", kIcu72},  // expected xn--u4e969b.xn--1ch
    {"\u2132\u17D2.\u2260", kIcu72},  // expected xn--u4e969b.xn--1ch
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", kIcu72},  // expected xn--s5a04sn4u297k.xn--2e1b
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", kIcu72},  // expected xn--s5a04sn4u297k.xn--2e1b
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", kIcu72},  // expected xn--s5a04sn4u297k.xn--2e1b
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", kIcu72},  // expected xn--s5a04sn4u297k.xn--2e1b
    {"\u3002\u3002\u10A3\u226F", kIcu72},  // expected ..xn--hdh782b
    {"\u3002\u3002\u10A3>\u0338", kIcu72},  // expected ..xn--hdh782b
    {"\u06B9\uFF0E\u1873\u115F", kIcu72},  // expected xn--skb.xn--g9e
    {"\u06B9.\u1873\u115F", kIcu72},  // expected xn--skb.xn--g9e
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", kIcu72},  // expected xn--ss-4epx629f.xn--ifh802b6a
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", kIcu72},  // expected xn--ss-4epx629f.xn--ifh802b6a
    {"\u10BA.\u03A3", kIcu72},  // expected xn--ilj.xn--4xa
    {"\u10BA.\u03C2", kIcu72},  // expected xn--ilj.xn--3xa
    {"\u10BA.\u03C3", kIcu72},  // expected xn--ilj.xn--4xa
    {"\u10A1\u755D.<\u0338", kIcu72},  // expected xn--skjy82u.xn--gdh
    {"\u10A1\u755D.\u226E", kIcu72},  // expected xn--skjy82u.xn--gdh
    {"\U0001F57C\uFF0E\uFFA0", kIcu72},  // expected xn--my8h.
    {"\U0001F57C.\u1160", kIcu72},  // expected xn--my8h.
    {"\u03C2\u10C5\u3002\u075A", kIcu72},  // expected xn--3xa403s.xn--epb
    {"\u03A3\u10C5\u3002\u075A", kIcu72},  // expected xn--4xa203s.xn--epb
    {"\u03A3\u10C5.\u075A", kIcu72},  // expected xn--4xa203s.xn--epb
    {"\U00010A57.\u10A9\u10B5", kIcu72},  // expected xn--pt9c.xn--0kjya
    {"\U00010A57.\u10A9\u2D15", kIcu72},  // expected xn--pt9c.xn--0kjya
    {"\U0003293120.\u97F3.\uA8661.", kIcu72},  // expected xn--20-9802c.xn--0w5a.xn--1-eg4e.
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", kIcu72},  // expected xn--dlj.xn--zca912alh227g
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", kIcu72},  // expected xn--dlj.xn--zca912alh227g
    {"\u10B5\u3002\u06F0\u226ESS\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\u10B5\u3002\u06F0\u226ESs\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\u10B5.\u06F0<\u0338SS\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\u10B5.\u06F0\u226ESS\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\u10B5.\u06F0\u226ESs\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\u10B5.\u06F0<\u0338Ss\u0745", kIcu72},  // expected xn--dlj.xn--ss-jbe65aw27i
    {"\U00032B9A9\uA369\u17D3.ss", kIcu72},  // expected xn--9-i0j5967eg3qz.ss
    {"\U00032B9A9\uA369\u17D3.SS", kIcu72},  // expected xn--9-i0j5967eg3qz.ss
    {"\u10B6\u0366.", kIcu72},  // expected xn--hva754s.
    {"\u08BB.\u10A3\U0001E012", kIcu72},  // expected xn--hzb.xn--ukj4430l
    {"\u650C\uABED.\u1896-\u10B8", kIcu72},  // expected xn--p9ut19m.xn----mck373i
    {"\U0001F0B4\u10AB.\u226E", kIcu72},  // expected xn--2kj7565l.xn--gdh
    {"\U0001F0B4\u10AB.<\u0338", kIcu72},  // expected xn--2kj7565l.xn--gdh
    {"\U0001D175\u30029\U0001E008\u4B3A1.", kIcu72},  // expected .xn--91-030c1650n.
    {"\u17B4.\uCB87-", kIcu72},  // expected .xn----938f
    {"\u17B4.\u110D\u1170\u11AE-", kIcu72},  // expected .xn----938f
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", kIcu72},  // expected xn--6-8cb7433a2ba.xn--zca894k
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", kIcu72},  // expected xn--6-8cb7433a2ba.xn--ss-2vq
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", kIcu72},  // expected xn--6-8cb7433a2ba.xn--ss-2vq
    {"\u10C1\u10B16\u0318.SS\u1B03", kIcu72},  // expected xn--6-8cb7433a2ba.xn--ss-2vq
    {"\u10C1\u2D116\u0318.Ss\u1B03", kIcu72},  // expected xn--6-8cb7433a2ba.xn--ss-2vq
};
