// A bounce record that is not JSON.
sessionStorage.setItem('velto.scope.bounce', '{"n": 1, "t":');
