import { useOpenExternal } from '../frame/openExternal';
import { createElement, useMemo, type ReactNode } from 'react';
import { parseMarkdown, type MdNode } from './markdown';

function render(nodes: MdNode[], open: (href: string) => void, path = ''): ReactNode[] {
  return nodes.map((n, i) => {
    if (typeof n === 'string') return n;
    const key = `${path}${i}`;
    const props: Record<string, unknown> = { key };
    if (n.tag === 'a' && n.href) {
      const href = n.href;
      props.href = href;
      props.onClick = (e: React.MouseEvent) => {
        e.preventDefault();
        open(href);
      };
    }
    return createElement(n.tag, props, ...render(n.children, open, `${key}.`));
  });
}

/** A creator's Markdown shown without raw HTML; its http and https links open in the user's browser. */
export function MarkdownPreview({ source, className }: { source: string; className?: string }) {
  const tree = useMemo(() => parseMarkdown(source), [source]);
  const open = useOpenExternal();
  return <div className={`rich-text ${className ?? ''}`}>{render(tree, open)}</div>;
}
