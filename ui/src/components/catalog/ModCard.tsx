import { Link } from 'react-router';
import { useCommand } from '../../app/RuntimeContext';
import { FALLBACK_ART, imageSource } from '../../catalog/images';
import type { CreatorBrief, ModCard } from '../../catalog/records';
import { formatNumber, t } from '../../i18n/i18n';
import { installedText, useLibraryStatus } from '../../library/libraryStatus';

/** The two mature-content settings: whether 18+ mods show and whether their pictures are blurred. */
export function useMature() {
  const settings = useCommand('settings_get', undefined, { staleTime: 60_000 });
  return { show: settings.data?.showNsfw ?? false, unblur: settings.data?.unblurNsfwThumbnails ?? false };
}

/** Mods the user may see: 18+ ones only with "showNsfw". */
export function visibleMods<T extends { nsfw?: boolean | null }>(mods: T[], show: boolean): T[] {
  return show ? mods : mods.filter((m) => !m.nsfw);
}

export const modPath = (ref: string) => `/mods/${ref.split('/').map(encodeURIComponent).join('/')}`;

export function Thumb({ url, nsfw, unblur, className }: { url: string | null | undefined; nsfw?: boolean | null; unblur: boolean; className?: string }) {
  const blurred = Boolean(nsfw) && !unblur;
  return (
    <img
      className={`thumb ${blurred ? 'thumb--blurred' : ''} ${className ?? ''}`}
      src={imageSource(url)}
      alt=""
      loading="lazy"
      data-blurred={blurred || undefined}
      onError={(e) => {
        if (!e.currentTarget.src.endsWith(FALLBACK_ART)) e.currentTarget.src = FALLBACK_ART;
      }}
    />
  );
}

/** The creator's name with the verified mark. */
export function CreatorName({ author }: { author: CreatorBrief | null | undefined }) {
  if (!author) return null;
  return (
    <span className="creator">
      {author.displayName ?? author.handle}
      {author.verified && (
        <span className="trust-badge" title={t('cat.verifiedCreator')}>
          <span aria-hidden="true">✓</span>
          <span className="visually-hidden">{t('cat.verifiedCreator')}</span>
        </span>
      )}
    </span>
  );
}

/** "by" and the creator's name, leading to the creator's page. */
export function AuthorLine({ author, className }: { author: CreatorBrief; className?: string }) {
  return (
    <p className={className}>
      {t('cat.by')}{' '}
      <Link to={`/u/${encodeURIComponent(author.handle)}`}>
        <CreatorName author={author} />
      </Link>
    </p>
  );
}

/**
 * Where the mod stands in the library of the active install: installed, with an update, or pinned.
 * A mod that is not installed (or a library that cannot be asked, signed out) says nothing here.
 */
function LibraryState({ modRef }: { modRef: string }) {
  const status = useLibraryStatus([modRef]);
  const s = status.data?.[modRef];
  if (!s || s.status === 'notInstalled') return null;
  return (
    <p className="mod-card__library" data-library={s.status}>
      {installedText(s)}
    </p>
  );
}

export function ModCardView({ mod, unblur }: { mod: ModCard; unblur: boolean }) {
  return (
    <li className="mod-card">
      <Thumb url={mod.thumbnail?.url} nsfw={mod.nsfw} unblur={unblur} />
      <div className="mod-card__body">
        <Link className="mod-card__name" to={modPath(mod.ref)}>
          {mod.name}
        </Link>
        <span className="mod-card__author">
          <CreatorName author={mod.author} />
        </span>
        {mod.summary && <p className="mod-card__summary">{mod.summary}</p>}
        <p className="mod-card__meta">
          {mod.nsfw && <span className="badge badge--mature">{t('cat.mature')}</span>}
          {mod.rating != null && <span>{t('cat.ratingShort', { rating: mod.rating.toFixed(1) })}</span>}
          {mod.downloads != null && <span>{t('cat.downloads', { count: formatNumber(mod.downloads) })}</span>}
        </p>
        <LibraryState modRef={mod.ref} />
      </div>
    </li>
  );
}

/** A grid of mods, with the mature ones filtered or blurred as the settings say. */
export function ModGrid({ mods, label }: { mods: ModCard[]; label: string }) {
  const mature = useMature();
  const shown = visibleMods(mods, mature.show);
  const hidden = mods.length - shown.length;
  return (
    <>
      {shown.length > 0 && (
        <ul className="mod-grid" aria-label={label}>
          {shown.map((m) => (
            <ModCardView key={m.ref} mod={m} unblur={mature.unblur} />
          ))}
        </ul>
      )}
      {hidden > 0 && <p className="muted">{hidden === 1 ? t('cat.mature.hiddenOne') : t('cat.mature.hiddenMany', { count: hidden })}</p>}
    </>
  );
}
