// Sequential single calls through the program's bridge; the native side times them.
const calls = Number(new URLSearchParams(location.search).get("calls") || 3200);
(async () => {
  for (let i = 0; i < calls; i++) await window.__VHX__.invoke("abort_chat_stream", {});
  await window.__VHX__.invoke("bench_done", {});
})();
