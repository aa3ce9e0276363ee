// The page side of the page-to-file benchmark: 48 MiB of random bytes in 24 pieces of
// 2 MiB + 1 byte (2,796,204 characters of base64 each, 64 MiB of text in all), sent once by
// each contender that the page offers. Every pass gets pieces of its own, made just before
// it, so no contender ever sends a string that another one (or an earlier round) sent; making
// them is not timed. The order of the contenders turns with the round.
//   window.benchContenders: {name: {bytes, begin, send(piece), end}}; window.benchRound;
//   window.benchFinish(result)
(function () {
  var PIECE = (2 << 20) + 1, COUNT = 24;
  function fresh(asBytes) {
    var out = [];
    for (var p = 0; p < COUNT; p++) {
      var u = new Uint8Array(PIECE);
      for (var i = 0; i < PIECE; i += 65536) crypto.getRandomValues(u.subarray(i, Math.min(PIECE, i + 65536)));
      out.push(asBytes ? u : u.toBase64());
    }
    return out;
  }
  async function main() {
    var names = Object.keys(window.benchContenders).sort();
    var turn = (window.benchRound || 0) % names.length;
    names = names.slice(turn).concat(names.slice(0, turn));
    var ms = {};
    for (var n = 0; n < names.length; n++) {
      var c = window.benchContenders[names[n]];
      var pieces = fresh(c.bytes);
      if (c.begin) await c.begin(COUNT * PIECE);
      var t0 = performance.now();
      for (var k = 0; k < COUNT; k++) {
        await c.send(pieces[k]);
        pieces[k] = null;
      }
      ms[names[n]] = performance.now() - t0;
      if (c.end) await c.end();
    }
    return {file_bytes: COUNT * PIECE, text_chars: 4 * Math.ceil(PIECE / 3) * COUNT, ms: ms};
  }
  main().then(window.benchFinish, function (e) { window.benchFinish({error: String(e)}); });
})();
