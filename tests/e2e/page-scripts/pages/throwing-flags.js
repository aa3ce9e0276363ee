// Makes the first two pieces fail at their very first step, to show that the pieces after
// them still run.
Object.defineProperty(window, '__VELTO_DESKTOP_BRIDGE_INSTALLED__', {
  get: function () { throw new Error('desktop flag refused'); }
});
Object.defineProperty(window, '__VT_SCOPE_GUARD__', {
  get: function () { throw new Error('guard flag refused'); }
});
