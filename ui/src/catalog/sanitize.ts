// Catalogue HTML (mod descriptions, comment bodies) is outside input. It is rebuilt element by
// element from an allow-list: anything not listed is dropped (scripts, styles, frames, forms,
// event attributes, inline styles) and links and images keep only addresses we trust.

/** Elements that keep their children; their attributes come from ATTRS only. */
const ALLOWED = new Set([
  'p', 'br', 'hr', 'strong', 'b', 'em', 'i', 'u', 's', 'del', 'ins', 'sub', 'sup', 'small', 'mark', 'code', 'pre', 'kbd',
  'blockquote', 'ul', 'ol', 'li', 'dl', 'dt', 'dd', 'h2', 'h3', 'h4', 'h5', 'h6', 'a', 'img', 'span', 'div',
  'table', 'thead', 'tbody', 'tr', 'th', 'td', 'figure', 'figcaption', 'details', 'summary',
]);

/** Elements removed together with everything inside them. */
const DROPPED = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'input', 'button', 'select',
  'option', 'textarea', 'template', 'noscript', 'link', 'meta', 'base', 'svg', 'math', 'video', 'audio', 'source',
  'track', 'canvas', 'portal', 'title', 'head',
]);

const ATTRS: Record<string, string[]> = {
  a: ['href', 'title'],
  img: ['src', 'alt', 'width', 'height', 'title'],
  th: ['colspan', 'rowspan'],
  td: ['colspan', 'rowspan'],
  ol: ['start'],
};

/** A link target we keep: http(s) only; anything else (javascript:, data:, relative) goes. */
export function safeLink(href: string): string | null {
  try {
    const url = new URL(href.trim());
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
  } catch {
    return null;
  }
}

/** An image source we keep: the API's own origin or an inline data: picture. */
export function safeImage(src: string, apiOrigin: string): string | null {
  const s = src.trim();
  if (/^data:image\/(png|jpeg|gif|webp|avif);/i.test(s)) return s;
  try {
    const url = new URL(s);
    return url.origin === new URL(apiOrigin).origin ? url.href : null;
  } catch {
    return null;
  }
}

/** A piece of cleaned catalogue HTML: text, or an allowed element with checked attributes. */
export type SafeNode = string | { tag: string; attrs: Record<string, string>; children: SafeNode[] };

function clean(source: Node, apiOrigin: string, depth: number): SafeNode[] {
  const out: SafeNode[] = [];
  if (depth > 64) return out;
  for (const child of Array.from(source.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      out.push(child.textContent ?? '');
      continue;
    }
    if (child.nodeType !== Node.ELEMENT_NODE) continue;
    const el = child as Element;
    const tag = el.localName.toLowerCase();
    if (DROPPED.has(tag)) continue;
    if (!ALLOWED.has(tag)) {
      // Unknown wrappers (h1, article, font ...) give way to their content.
      out.push(...clean(el, apiOrigin, depth + 1));
      continue;
    }
    const attrs: Record<string, string> = {};
    for (const name of ATTRS[tag] ?? []) {
      const value = el.getAttribute(name);
      if (value === null) continue;
      if (name === 'href') {
        const href = safeLink(value);
        if (href) attrs.href = href;
      } else if (name === 'src') {
        const src = safeImage(value, apiOrigin);
        if (src) attrs.src = src;
      } else {
        attrs[name] = value;
      }
    }
    if (tag === 'a' && attrs.href) attrs.rel = 'noopener noreferrer';
    if (tag === 'img') {
      if (!attrs.src) continue;
      attrs.alt ??= '';
      attrs.loading = 'lazy';
    }
    out.push({ tag, attrs, children: tag === 'img' || tag === 'br' || tag === 'hr' ? [] : clean(el, apiOrigin, depth + 1) });
  }
  return out;
}

/** The HTML of the catalogue reduced to the allow-list, as a tree the page renders element by element. */
export function sanitizeTree(html: string, apiOrigin: string): SafeNode[] {
  // DOMParser builds an inert document: nothing in it runs or loads.
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  return clean(parsed.body, apiOrigin, 0);
}

/** The cleaned tree written out as markup (for checks and logs; the page never parses it back). */
export function sanitizeHtml(html: string, apiOrigin: string): string {
  const doc = document.implementation.createHTMLDocument('');
  const build = (nodes: SafeNode[], into: Node) => {
    for (const n of nodes) {
      if (typeof n === 'string') {
        into.appendChild(doc.createTextNode(n));
        continue;
      }
      const el = doc.createElement(n.tag);
      for (const [k, v] of Object.entries(n.attrs)) el.setAttribute(k, v);
      build(n.children, el);
      into.appendChild(el);
    }
  };
  const root = doc.createElement('div');
  build(sanitizeTree(html, apiOrigin), root);
  return root.innerHTML;
}
