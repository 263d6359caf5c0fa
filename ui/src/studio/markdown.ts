import { safeLink } from '../catalog/sanitize';

/** A node of rendered Markdown: text, or an element of a small fixed set. */
export type MdNode = string | { tag: MdTag; href?: string; children: MdNode[] };
export type MdTag = 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6' | 'p' | 'ul' | 'ol' | 'li' | 'pre' | 'code' | 'strong' | 'em' | 'a' | 'blockquote';

const INLINE = /(`[^`]+`)|(\*\*[^*]+\*\*|__[^_]+__)|(\*[^*\s][^*]*\*|_[^_\s][^_]*_)|(\[[^\]]*\]\([^)\s]*\))/;

/** Inline Markdown: code, strong, emphasis and links; everything else, raw HTML included, stays text. */
export function inlineMarkdown(text: string): MdNode[] {
  const out: MdNode[] = [];
  let rest = text;
  while (rest) {
    const m = INLINE.exec(rest);
    if (!m) {
      out.push(rest);
      break;
    }
    if (m.index > 0) out.push(rest.slice(0, m.index));
    const [whole, code, strong, em, link] = m;
    if (code) out.push({ tag: 'code', children: [code.slice(1, -1)] });
    else if (strong) out.push({ tag: 'strong', children: inlineMarkdown(strong.slice(2, -2)) });
    else if (em) out.push({ tag: 'em', children: inlineMarkdown(em.slice(1, -1)) });
    else if (link) {
      const close = link.indexOf('](');
      const label = inlineMarkdown(link.slice(1, close));
      const href = safeLink(link.slice(close + 2, -1));
      // Only http and https links become links; any other target leaves the label as text.
      if (href) out.push({ tag: 'a', href, children: label });
      else out.push(...label);
    }
    rest = rest.slice(m.index + whole.length);
  }
  return out;
}

/** Block Markdown: headings, paragraphs, lists, quotes and fenced code. */
export function parseMarkdown(source: string): MdNode[] {
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const out: MdNode[] = [];
  let para: string[] = [];
  let list: { tag: 'ul' | 'ol'; items: MdNode[] } | null = null;
  const flush = () => {
    if (para.length) out.push({ tag: 'p', children: inlineMarkdown(para.join(' ')) });
    para = [];
    if (list) out.push({ tag: list.tag, children: list.items });
    list = null;
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (/^\s*```/.test(line)) {
      flush();
      const code: string[] = [];
      while (++i < lines.length && !/^\s*```/.test(lines[i]!)) code.push(lines[i]!);
      out.push({ tag: 'pre', children: [{ tag: 'code', children: [code.join('\n')] }] });
      continue;
    }
    const heading = /^(#{1,6})\s+(.*?)\s*#*\s*$/.exec(line);
    const item = /^\s*(?:([-*+])|(\d+)[.)])\s+(.*)$/.exec(line);
    const quote = /^\s*>\s?(.*)$/.exec(line);
    if (!line.trim()) flush();
    else if (heading) {
      flush();
      out.push({ tag: `h${heading[1]!.length}` as MdTag, children: inlineMarkdown(heading[2]!) });
    } else if (item) {
      const tag = item[1] ? 'ul' : 'ol';
      if (para.length || (list && list.tag !== tag)) flush();
      list ??= { tag, items: [] };
      list.items.push({ tag: 'li', children: inlineMarkdown(item[3]!) });
    } else if (quote) {
      flush();
      out.push({ tag: 'blockquote', children: inlineMarkdown(quote[1]!) });
    } else {
      if (list) flush();
      para.push(line.trim());
    }
  }
  flush();
  return out;
}
