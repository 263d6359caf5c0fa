import { useOpenExternal } from '../../frame/openExternal';
import { createElement, useMemo, type ReactNode } from 'react';
import { sanitizeTree, type SafeNode } from '../../catalog/sanitize';
import { useApiOrigin } from '../../catalog/useCatalog';

const REACT_NAMES: Record<string, string> = { colspan: 'colSpan', rowspan: 'rowSpan' };

function render(nodes: SafeNode[], onLink: (href: string) => void, path = ''): ReactNode[] {
  return nodes.map((n, i) => {
    if (typeof n === 'string') return n;
    const key = `${path}${i}`;
    const props: Record<string, unknown> = { key };
    for (const [k, v] of Object.entries(n.attrs)) props[REACT_NAMES[k] ?? k] = v;
    if (n.tag === 'a' && n.attrs.href) {
      const href = n.attrs.href;
      props.onClick = (e: React.MouseEvent) => {
        e.preventDefault();
        onLink(href);
      };
    }
    return n.children.length ? createElement(n.tag, props, ...render(n.children, onLink, `${key}.`)) : createElement(n.tag, props);
  });
}

/** Catalogue HTML shown through the allow-list; its links open in the user's browser. */
export function SafeHtml({ html, className }: { html: string; className?: string }) {
  const apiOrigin = useApiOrigin();
  const tree = useMemo(() => sanitizeTree(html, apiOrigin), [html, apiOrigin]);
  const open = useOpenExternal();
  return <div className={`rich-text ${className ?? ''}`}>{render(tree, open)}</div>;
}
