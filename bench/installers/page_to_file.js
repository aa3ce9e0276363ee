// The page side of the page-to-file benchmark: 64 MiB of bytes in 2 MiB pieces, encoded as the
// install bridge encodes them, then sent (1) to `send` as a bare floor and (2) through begin and
// chunk. `send(text)` and `finish(result)` come from the page that includes this.
(function () {
  var PIECE = 2 << 20, COUNT = 32, ROUNDS = 3;
  function b64(u8) {
    var s = '';
    for (var i = 0; i < u8.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }
  async function main() {
    var pieces = [];
    for (var p = 0; p < COUNT; p++) {
      var u = new Uint8Array(PIECE);
      for (var i = 0; i < PIECE; i += 65536) crypto.getRandomValues(u.subarray(i, i + 65536));
      pieces.push(b64(u));
    }
    var floor = [], path = [];
    for (var r = 0; r < ROUNDS; r++) {
      var t0 = performance.now();
      for (var k = 0; k < COUNT; k++) await window.benchSend(pieces[k]);
      floor.push(performance.now() - t0);
      if (window.benchChunk) {
        await window.benchBegin(COUNT * PIECE);
        t0 = performance.now();
        for (k = 0; k < COUNT; k++) await window.benchChunk(pieces[k]);
        path.push(performance.now() - t0);
        await window.benchEnd();
      }
    }
    return {bytes: COUNT * PIECE, text_bytes: pieces[0].length * COUNT, floor_ms: floor, path_ms: path};
  }
  main().then(window.benchFinish, function (e) { window.benchFinish({error: String(e)}); });
})();
