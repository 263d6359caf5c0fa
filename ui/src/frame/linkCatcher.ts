import type { Runtime } from '../app/runtime';
import { openExternally } from './openExternal';

/**
 * The window never leaves the app: a click on an http(s) link goes to the user's browser through
 * `open_external` (a failure opens the notice of links that did not open); in-app links are left
 * to the router.
 */
export function installLinkCatcher(doc: Document, rt: Pick<Runtime, 'commands' | 'session'>): () => void {
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented || e.button !== 0) return;
    const anchor = (e.target as Element | null)?.closest?.('a[href]');
    if (!(anchor instanceof HTMLAnchorElement)) return;
    let url: URL;
    try {
      url = new URL(anchor.getAttribute('href') ?? '', doc.baseURI);
    } catch {
      return;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
    if (url.origin === doc.location.origin) return;
    e.preventDefault();
    openExternally(rt, url.href);
  };
  doc.addEventListener('click', onClick, true);
  return () => doc.removeEventListener('click', onClick, true);
}
