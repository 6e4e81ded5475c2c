// Made-up quotes for a handful of Taiwan-listed stocks; prices drift every
// second so the board looks alive.
const TICKERS = [
  { code: "2330", name: "台積電", price: 1015 },
  { code: "2317", name: "鴻海", price: 182.5 },
  { code: "2454", name: "聯發科", price: 1290 },
  { code: "2412", name: "中華電", price: 125.5 },
  { code: "2881", name: "富邦金", price: 88.4 },
  { code: "2603", name: "長榮", price: 196 },
];

function tick(state) {
  for (const t of state) {
    const step = t.price * (Math.random() - 0.5) * 0.004;
    t.prev = t.prev ?? t.price;
    t.price = Math.max(1, Math.round((t.price + step) * 100) / 100);
  }
}

function render(table, state) {
  table.replaceChildren(
    ...state.map((t) => {
      const row = document.createElement("tr");
      const change = t.price - (t.open ?? (t.open = t.price));
      row.className = change > 0 ? "up" : change < 0 ? "down" : "";
      for (const text of [t.code, t.name, t.price.toFixed(2),
                          (change >= 0 ? "+" : "") + change.toFixed(2)]) {
        const cell = document.createElement("td");
        cell.textContent = text;
        row.append(cell);
      }
      return row;
    }),
  );
}

export function startBoard(table) {
  const state = TICKERS.map((t) => ({ ...t }));
  render(table, state);
  setInterval(() => { tick(state); render(table, state); }, 1000);
  return state;
}

// How many alerts the log keeps; older ones go, unannounced.
const LOG_LENGTH = 20;

// Tells a screen reader of an alert: a new item appended to a role=log
// region is read out, while text replaced in place is not (WebKit reads
// additions to a live region only).
export function announce(log, text) {
  const item = document.createElement("li");
  item.textContent = text;
  log.append(item);
  while (log.children.length > LOG_LENGTH) log.firstElementChild.remove();
}

// The desktop program's bridge, when this page runs inside it.
export function desktop() {
  return window.isDesktopHost ? window.__BRIDGE_INTERNALS__ : null;
}

// Listens for a page event from the other window; `handler` gets the payload.
export async function listen(event, handler) {
  const bridge = desktop();
  if (!bridge) return null;
  const id = bridge.transformCallback((e) => handler(e.payload));
  return bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
}

export function emit(event, payload) {
  const bridge = desktop();
  return bridge ? bridge.invoke("plugin:event|emit", { event, payload }) : Promise.resolve();
}
