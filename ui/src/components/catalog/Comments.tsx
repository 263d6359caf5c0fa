import { forwardRef, useEffect, useId, useState } from 'react';
import { useCommand, useRuntime } from '../../app/RuntimeContext';
import { commentPageSchema, type Comment } from '../../catalog/records';
import { useCatalogPages } from '../../catalog/useCatalog';
import { formatDate, t } from '../../i18n/i18n';
import { ErrorNotice } from '../ErrorNotice';
import { LoadingState } from '../States';
import { ReportDialog } from './ReportDialog';
import { ConfirmDialog } from '../../library/ConfirmDialog';
import type { AuthState, AuthUser } from '../../ipc/schemas';

/** A comment's words as plain text: the service's HTML is never rendered as markup here. */
export function commentText(c: { body?: string | null; bodyHtml?: string | null }): string {
  if (c.body != null) return c.body;
  if (!c.bodyHtml) return '';
  const doc = new DOMParser().parseFromString(c.bodyHtml, 'text/html');
  for (const el of doc.querySelectorAll('script, style, template')) el.remove();
  for (const br of doc.querySelectorAll('br')) br.replaceWith('\n');
  for (const p of doc.querySelectorAll('p')) p.append('\n');
  return (doc.body.textContent ?? '').trim();
}

/** The signed-in user, if any. */
function signedInUser(auth: AuthState | undefined): AuthUser | null {
  if (!auth) return null;
  return auth.state === 'signedIn' || auth.state === 'offlineGrace' ? auth.user : null;
}

type Local = { added: Comment[]; edited: Record<string, Partial<Comment>>; deleted: Set<string> };

/**
 * The mod's comments, page by page, with posting, replying, editing, deleting and pinning. Each
 * reply of the native side is applied to the list shown; nothing is fetched again for it.
 */
/** The element id of a comment: what a link to it ("#comment-{id}") names. */
export const commentAnchor = (id: string) => `comment-${id}`;

/** The comment a link names ("…#comment-{id}"), or null. */
export function linkedComment(hash: string): string | null {
  if (!hash.startsWith('#comment-')) return null;
  try {
    return decodeURIComponent(hash.slice('#comment-'.length)) || null;
  } catch {
    return null;
  }
}

/** How many more pages a link to a comment looks through for it before saying it is gone. */
const LINK_PAGES = 10;

export const Comments = forwardRef<
  HTMLElement,
  { modRef: string; ownerHandle: string | null; /** The comment a link leads to: scrolled to and marked. */ linked?: string | null }
>(function Comments({ modRef, ownerHandle, linked = null }, ref) {
  const auth = useCommand('auth_state');
  const me = signedInUser(auth.data)?.handle ?? null;
  const [local, setLocal] = useState<Local>({ added: [], edited: {}, deleted: new Set() });
  const pages = useCatalogPages(
    (page) => `/v1/mods/${modRef}/comments?page=${page}`,
    commentPageSchema,
    (last) => last.nextPage ?? null,
  );
  const headingId = useId();

  const onPosted = (c: Comment) => setLocal((l) => ({ ...l, added: [...l.added, c] }));
  const onEdited = (id: string, patch: Partial<Comment>) => setLocal((l) => ({ ...l, edited: { ...l.edited, [id]: { ...l.edited[id], ...patch } } }));
  const onDeleted = (id: string) => setLocal((l) => ({ ...l, deleted: new Set([...l.deleted, id]) }));

  const loaded = pages.data?.pages.flatMap((p) => p.items) ?? [];
  const all = [...loaded, ...local.added.filter((a) => !loaded.some((c) => c.id === a.id))]
    .filter((c) => !local.deleted.has(c.id))
    .map((c) => ({ ...c, ...local.edited[c.id] }));
  const top = all.filter((c) => !c.parentId || !all.some((p) => p.id === c.parentId));
  top.sort((a, b) => Number(Boolean(b.pinned)) - Number(Boolean(a.pinned)));
  const replies = (id: string) => all.filter((c) => c.parentId === id);
  const row = { modRef, me, ownerHandle, onPosted, onEdited, onDeleted, linked };

  // A link to a comment: its page is fetched (up to a few more pages), then it is brought into view
  // and focused; once every page is there without it, the link's comment is gone.
  const linkedShown = linked !== null && all.some((c) => c.id === linked);
  const pagesLoaded = pages.data?.pages.length ?? 0;
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = pages;
  useEffect(() => {
    if (linked !== null && !linkedShown && hasNextPage && !isFetchingNextPage && pagesLoaded <= LINK_PAGES) void fetchNextPage();
  }, [linked, linkedShown, hasNextPage, isFetchingNextPage, pagesLoaded, fetchNextPage]);
  useEffect(() => {
    if (!linkedShown || linked === null) return;
    const el = document.getElementById(commentAnchor(linked));
    if (!el) return;
    const bring = () => el.scrollIntoView({ block: 'center' });
    bring();
    el.focus({ preventScroll: true });
    // The sections above, and the notices above the page, fill in with answers of their own that
    // may come after the comments': as the scrolled area or anything in it changes size, or a part
    // comes, the comment is brought back into view, until the player scrolls or acts.
    const scroller = el.closest('main');
    if (!scroller || typeof ResizeObserver !== 'function') return;
    const follow = new ResizeObserver(bring);
    follow.observe(scroller);
    const watch = () => {
      for (const child of scroller.children) follow.observe(child);
    };
    watch();
    const arrivals = new MutationObserver(watch);
    arrivals.observe(scroller, { childList: true });
    const acts = ['wheel', 'touchstart', 'pointerdown', 'keydown'] as const;
    const stop = () => {
      follow.disconnect();
      arrivals.disconnect();
      for (const a of acts) window.removeEventListener(a, stop, true);
    };
    for (const a of acts) window.addEventListener(a, stop, true);
    return stop;
  }, [linkedShown, linked]);
  const linkedGone = linked !== null && pages.isSuccess && !linkedShown && (!hasNextPage || pagesLoaded > LINK_PAGES);

  return (
    <section ref={ref} className="comments" aria-labelledby={headingId} tabIndex={-1}>
      <h2 id={headingId}>{t('cat.comments')}</h2>
      <CommentForm modRef={modRef} parentId={null} onPosted={onPosted} />
      {pages.isPending && <LoadingState />}
      {pages.isError && <ErrorNotice error={pages.error} onRetry={() => void pages.refetch()} />}
      {linkedGone && (
        <p className="notice" role="status" data-notice="comment-gone">
          {t('cat.commentGone')}
        </p>
      )}
      {pages.isSuccess && all.length === 0 && <p className="muted">{t('cat.noComments')}</p>}
      <ol className="comment-list">
        {top.map((c) => (
          <CommentRow key={c.id} comment={c} {...row}>
            {replies(c.id).length > 0 && (
              <ol className="comment-list comment-list--replies">
                {replies(c.id).map((r) => (
                  <CommentRow key={r.id} comment={r} {...row} isReply />
                ))}
              </ol>
            )}
          </CommentRow>
        ))}
      </ol>
      {pages.isFetchingNextPage && <LoadingState />}
      {pages.hasNextPage && !pages.isFetchingNextPage && (
        <button type="button" className="button" onClick={() => void pages.fetchNextPage()}>
          {t('cat.moreComments')}
        </button>
      )}
    </section>
  );
});

function CommentRow({
  comment,
  modRef,
  me,
  ownerHandle,
  onPosted,
  onEdited,
  onDeleted,
  isReply,
  linked,
  children,
}: {
  comment: Comment;
  modRef: string;
  me: string | null;
  ownerHandle: string | null;
  onPosted: (c: Comment) => void;
  onEdited: (id: string, patch: Partial<Comment>) => void;
  onDeleted: (id: string) => void;
  isReply?: boolean;
  linked: string | null;
  children?: React.ReactNode;
}) {
  const { commands } = useRuntime();
  const [mode, setMode] = useState<'view' | 'reply' | 'edit'>('view');
  const [reporting, setReporting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<unknown>(null);
  const mine = Boolean(comment.mine) || (me != null && comment.author?.handle === me);
  const isLinked = linked === comment.id;
  const authorName = comment.author?.displayName ?? comment.author?.handle ?? t('cat.someone');
  const canPin = !isReply && me != null && me === ownerHandle;
  const editId = useId();
  const run = (p: Promise<unknown>) => {
    setError(null);
    p.catch(setError);
  };
  const saveEdit = () =>
    run(
      commands.social_comment_edit({ commentId: comment.id, body: draft }).then((r) => {
        onEdited(comment.id, { body: null, bodyHtml: r.bodyHtml, editedAt: r.editedAt });
        setMode('view');
      }),
    );
  return (
    <li
      id={commentAnchor(comment.id)}
      className={`comment${comment.pinned ? ' comment--pinned' : ''}${isLinked ? ' comment--linked' : ''}`}
      data-comment={comment.id}
      {...(isLinked ? { tabIndex: -1, 'aria-label': t('cat.linkedComment', { name: authorName }) } : {})}
    >
      <p className="comment__head">
        <strong>{authorName}</strong>
        {comment.createdAt && <span className="muted"> · {formatDate(comment.createdAt, true)}</span>}
        {comment.editedAt && <span className="muted"> · {t('cat.edited')}</span>}
        {comment.pinned && <span className="badge comment__pinned">{t('cat.pinned')}</span>}
      </p>
      {mode === 'edit' ? (
        <div className="comment__edit">
          <label htmlFor={editId} className="visually-hidden">
            {t('cat.editComment')}
          </label>
          <textarea id={editId} className="input" rows={3} value={draft} onChange={(e) => setDraft(e.target.value)} />
          <div className="row">
            <button type="button" className="button button--primary" disabled={!draft.trim()} onClick={saveEdit}>
              {t('cat.save')}
            </button>
            <button type="button" className="button button--quiet" onClick={() => setMode('view')}>
              {t('cat.cancel')}
            </button>
          </div>
        </div>
      ) : (
        <p className="comment__body">{commentText(comment)}</p>
      )}
      {mode === 'view' && (
        <div className="comment__actions row">
          {!isReply && (
            <button type="button" className="link-button" onClick={() => setMode('reply')}>
              {t('cat.reply')}
            </button>
          )}
          {mine && (
            <button
              type="button"
              className="link-button"
              onClick={() => {
                setDraft(commentText(comment));
                setMode('edit');
              }}
            >
              {t('cat.edit')}
            </button>
          )}
          {mine && (
            <button
              type="button"
              className="link-button"
              onClick={() => setDeleting(true)}
            >
              {t('cat.delete')}
            </button>
          )}
          {!mine && (
            <button
              type="button"
              className="link-button"
              aria-label={t('cat.reportComment', { name: comment.author?.displayName ?? comment.author?.handle ?? t('cat.someone') })}
              onClick={() => setReporting(true)}
            >
              {t('cat.report')}
            </button>
          )}
          {canPin && (
            <button
              type="button"
              className="link-button"
              onClick={() => run(commands.social_comment_pin({ commentId: comment.id, pinned: !comment.pinned }).then(() => onEdited(comment.id, { pinned: !comment.pinned })))}
            >
              {comment.pinned ? t('cat.unpin') : t('cat.pin')}
            </button>
          )}
        </div>
      )}
      {error != null && <ErrorNotice error={error} />}
      {reporting && <ReportDialog subjectKind="comment" subjectId={comment.id} onClose={() => setReporting(false)} />}
      {deleting && (
        <ConfirmDialog
          title={t('cat.deleteCommentConfirm')}
          confirmLabel={t('cat.delete')}
          danger
          onClose={() => setDeleting(false)}
          onConfirm={() => {
            setDeleting(false);
            run(commands.social_comment_delete({ commentId: comment.id }).then(() => onDeleted(comment.id)));
          }}
        >
          <p>{commentText(comment)}</p>
        </ConfirmDialog>
      )}
      {mode === 'reply' && (
        <CommentForm
          modRef={modRef}
          parentId={comment.id}
          onPosted={(c) => {
            onPosted(c);
            setMode('view');
          }}
          onCancel={() => setMode('view')}
        />
      )}
      {children}
    </li>
  );
}

function CommentForm({ modRef, parentId, onPosted, onCancel }: { modRef: string; parentId: string | null; onPosted: (c: Comment) => void; onCancel?: () => void }) {
  const { commands } = useRuntime();
  const auth = useCommand('auth_state');
  const [body, setBody] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const id = useId();
  const user = signedInUser(auth.data);
  const post = () => {
    setBusy(true);
    setError(null);
    commands
      .social_comment({ modRef, body: body.trim(), parentId })
      .then((r) => {
        onPosted({
          id: r.id,
          parentId: r.parentId ?? parentId,
          bodyHtml: r.bodyHtml,
          createdAt: r.createdAt,
          mine: true,
          author: user ? { handle: user.handle ?? user.id, displayName: user.displayName ?? null } : null,
        });
        setBody('');
      })
      .catch(setError)
      .finally(() => setBusy(false));
  };
  return (
    <div className="comment-form">
      <label htmlFor={id} className={parentId ? 'visually-hidden' : undefined}>
        {parentId ? t('cat.replyLabel') : t('cat.addComment')}
      </label>
      <textarea id={id} className="input" rows={parentId ? 2 : 3} maxLength={5000} value={body} onChange={(e) => setBody(e.target.value)} />
      <div className="row">
        <button type="button" className="button button--primary" disabled={busy || !body.trim()} onClick={post}>
          {parentId ? t('cat.reply') : t('cat.post')}
        </button>
        {onCancel && (
          <button type="button" className="button button--quiet" onClick={onCancel}>
            {t('cat.cancel')}
          </button>
        )}
      </div>
      {error != null && <ErrorNotice error={error} />}
    </div>
  );
}
