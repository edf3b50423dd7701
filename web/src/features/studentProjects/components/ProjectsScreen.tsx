import { CheckCircle2, ChevronLeft, ChevronRight, Loader2, Plus, Rocket } from 'lucide-react';
import { useEffect, useState } from 'react';

import { t } from '@/shared/i18n';
import { supabase } from '@/shared/lib/supabaseClient';
import { errorText } from '@/shared/lib/utils';
import { useAppStore } from '@/store';

export interface StudentProject {
  id: string;
  name: string;
  tagline: string | null;
  description: string | null;
  project_type: string | null;
  created_at: string;
}

export interface RoadmapItem {
  project_id: string;
  template_slug: string;
  item_id: string;
  checked_at: string;
}

export const statusTag = (p: StudentProject) => (p.project_type ? 'Черновик' : 'Идея');
export const itemPath = (itemId: string) => itemId.split('.').join(' › ');

function Spinner() {
  return <Loader2 className="mx-auto size-5 animate-spin text-tv-accent" />;
}

function Tag({ project }: { project: StudentProject }) {
  return <span className="rounded bg-white/[0.06] px-1.5 py-0.5 text-[10px]" data-testid="student-project-status">{statusTag(project)}</span>;
}

function ProjectDetail({ project, onBack }: { project: StudentProject; onBack: () => void }) {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const [items, setItems] = useState<RoadmapItem[]>([]);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    if (!userId) return;
    let alive = true;
    setLoading(true);
    supabase
      .from('project_roadmap_progress')
      .select('project_id, template_slug, item_id, checked_at')
      .eq('project_id', project.id)
      .then(({ data, error }) => {
        if (!alive) return;
        if (error) console.error('[Projects] roadmap:', errorText(error));
        else setItems((data as RoadmapItem[] | null) ?? []);
        setLoading(false);
      });
    return () => {
      alive = false;
    };
  }, [project.id, userId]);

  const untick = async (item: RoadmapItem) => {
    await supabase
      .from('project_roadmap_progress')
      .delete()
      .eq('project_id', item.project_id)
      .eq('template_slug', item.template_slug)
      .eq('item_id', item.item_id);
    setItems((list) => list.filter((x) => x !== item));
  };

  return (
    <div className="flex flex-col gap-4" data-testid="student-project-detail">
      <button type="button" className="flex items-center gap-1 text-sm text-tv-text-secondary" onClick={onBack} data-testid="student-projects-back">
        <ChevronLeft className="size-4" /> Все проекты
      </button>
      <div className="flex items-center gap-3">
        <Rocket className="size-6 text-tv-accent" />
        <div>
          <div className="font-semibold">{project.name}</div>
          {project.tagline && <div className="text-xs text-tv-text-secondary">{project.tagline}</div>}
        </div>
        <Tag project={project} />
      </div>
      {project.description && <p className="text-sm text-tv-text-secondary">{project.description}</p>}
      <div className="rounded-xl border border-white/[0.08] p-4">
        <div className="mb-3 flex justify-between text-sm">
          <span className="font-semibold">Роудмап</span>
          <span className="text-tv-text-tertiary" data-testid="roadmap-count">{items.length} выполнено</span>
        </div>
        {loading ? (
          <Spinner />
        ) : items.length === 0 ? (
          <div className="text-xs text-tv-text-tertiary">Начни отмечать выполненные пункты в программе</div>
        ) : (
          items.map((item) => (
            <button
              key={`${item.template_slug}/${item.item_id}`}
              type="button"
              className="flex w-full items-center gap-2 py-1 text-left text-sm hover:bg-white/[0.03]"
              onClick={() => void untick(item)}
              data-testid="roadmap-item"
            >
              <CheckCircle2 className="size-4 text-green-400" />
              {itemPath(item.item_id)}
            </button>
          ))
        )}
      </div>
    </div>
  );
}

export function ProjectsScreen() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const [projects, setProjects] = useState<StudentProject[]>([]);
  const [loading, setLoading] = useState(true);
  const [selected, setSelected] = useState<StudentProject | null>(null);

  useEffect(() => {
    if (!userId) {
      setLoading(false);
      return;
    }
    let alive = true;
    supabase
      .from('student_projects')
      .select('id, name, tagline, description, project_type, created_at')
      .eq('user_id', userId)
      .order('created_at', { ascending: false })
      .then(({ data, error }) => {
        if (!alive) return;
        if (error) console.error('[Projects]', errorText(error));
        else setProjects((data as StudentProject[] | null) ?? []);
        setLoading(false);
      });
    return () => {
      alive = false;
    };
  }, [userId]);

  if (!userId)
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2" data-screen="projects">
        <div className="text-4xl">🚀</div>
        <div className="text-sm text-tv-text-secondary">{t('signInProjects')}</div>
      </div>
    );
  return (
    <div className="min-h-0 flex-1 overflow-y-auto font-mono" data-screen="projects" data-testid="student-projects">
      <div className="mx-auto max-w-[36rem] p-6">
        {loading ? (
          <Spinner />
        ) : selected ? (
          <ProjectDetail project={selected} onBack={() => setSelected(null)} />
        ) : (
          <div className="flex flex-col gap-4">
            <div className="flex items-start justify-between">
              <div>
                <h1 className="text-lg font-semibold">Мои проекты</h1>
                <div className="text-xs text-tv-text-tertiary">Твои проекты и идеи</div>
              </div>
              <button type="button" className="flex items-center gap-1 rounded-md bg-white/[0.06] px-3 py-1.5 text-sm">
                <Plus className="size-4" /> Новый проект
              </button>
            </div>
            {projects.length === 0 ? (
              <div className="flex flex-col items-center gap-2 py-10 text-center">
                <Rocket className="size-10 text-tv-text-tertiary" />
                <div className="text-sm">У тебя пока нет проектов</div>
                <div className="text-xs text-tv-text-tertiary">Сдай Vision Statement, чтобы создать проект автоматически</div>
              </div>
            ) : (
              projects.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  className="flex items-center gap-3 rounded-xl border border-white/[0.06] p-4 text-left hover:bg-white/[0.03]"
                  onClick={() => setSelected(p)}
                  data-testid="student-project"
                >
                  <Rocket className="size-5 shrink-0 text-tv-accent" />
                  <div className="min-w-0 flex-1">
                    <div className="flex items-center gap-2">
                      <span className="font-medium" data-testid="student-project-name">{p.name}</span>
                      <Tag project={p} />
                    </div>
                    {p.tagline && <div className="truncate text-xs text-tv-text-secondary">{p.tagline}</div>}
                  </div>
                  <ChevronRight className="size-4 text-tv-text-tertiary" />
                </button>
              ))
            )}
          </div>
        )}
      </div>
    </div>
  );
}
